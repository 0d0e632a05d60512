#include "dtainput/DtaParams.h"

#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>

#include "netfiles/ReadResult.h"
#include "platform/Path.h"

namespace {

// The folder of the running program, as the path of its executable up to the last separator.
std::string ExecutableFolder() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0) return std::string();
  path.resize(static_cast<std::size_t>(n));
  return platform::FolderOf(path);
}

}  // namespace

CDtaParams::CDtaParams() {
  StartSimulation.Parse("07:00:00", 1);
  StopSimulation.Parse("09:00:00", 1);
}

void CDtaParams::SetDirectories(const std::string& path) {
  if (path.empty()) return;
  const std::string folder = platform::FolderOf(path);
  InputDirectory = folder;
  OutputDirectory = folder;
  TmpDirectory = folder;
  networkFolder_ = folder;
}

void CDtaParams::ResolveRelativeFolders(const CDtaParams& before, const std::string& base) {
  for (std::string CDtaParams::*field : {&CDtaParams::InputDirectory, &CDtaParams::OutputDirectory, &CDtaParams::TmpDirectory}) {
    std::string& folder = this->*field;
    // Only what this read gave: a folder set otherwise is the caller's to mean.
    if (folder == before.*field) continue;
    std::erase_if(relativeFolders_, [field](const RelativeFolder& f) { return f.field == field; });
    if (!platform::IsRelativePath(folder)) continue;
    const std::string resolved = platform::JoinPath(base, folder);
    relativeFolders_.push_back({field, folder, resolved});
    folder = resolved;
  }
}

const std::string& CDtaParams::GetFileKeyText(std::string CDtaParams::*field) const {
  for (const RelativeFolder& f : relativeFolders_)
    if (f.field == field && this->*field == f.resolved) return f.written;
  return this->*field;
}

std::string CDtaParams::GetParamFolder() const {
  // The run parameters are the network's: the input folder they name may be another project's,
  // whose own dtaParam.dat is not this network's to read or write.
  if (!networkFolder_.empty()) return networkFolder_;
  return InputDirectory.empty() ? platform::JoinPath(ExecutableFolder(), "data") : InputDirectory;
}

namespace {

std::string FileIn(const std::string& folder, std::string_view name) {
  return folder.empty() ? std::string() : platform::JoinPath(folder, name);
}

}  // namespace

std::string CDtaParams::InputPath(std::string_view name) const { return FileIn(InputDirectory, name); }
std::string CDtaParams::OutputPath(std::string_view name) const { return FileIn(OutputDirectory, name); }
std::string CDtaParams::TmpPath(std::string_view name) const { return FileIn(TmpDirectory, name); }

std::string CDtaParams::MissingFolderText(std::string_view key, std::string_view undone) {
  const char* folder = key == "InputDirectory" ? "input" : key == "OutputDirectory" ? "output" : "temporary";
  std::string text = "the ";
  text.append(folder).append(" folder (").append(key).append(") is not set");
  if (!undone.empty()) text.append(": ").append(undone);
  return text;
}

CDtaParams RunParamsOf(const std::string& networkPath) {
  CDtaParams params;
  params.SetDirectories(networkPath);
  if (!params.HasParamFile()) return params;
  // Part of the file read is other parameters (the folders a save writes into among them): a read
  // the system refused memory stops whoever asked, as the refusal itself would have.
  for (const CReadProblem& problem : params.Read().problems)
    if (problem.kind == CReadProblem::Kind::kMemory) throw std::bad_alloc();
  return params;
}

bool CalibratesGroup(int purpose, int group) {
  for (long rest = std::labs(purpose); rest > 0; rest /= 10) {
    if (rest % 10 == group) return true;
  }
  return false;
}
