#include "dtainput/DtaParams.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <new>
#include <string>

#include "netfiles/ReadResult.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"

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

void CDtaParams::TakeFileKey(std::string CDtaParams::*field, const std::string& bytes) {
  platform::NameFromGbk(bytes, this->*field);
  keysRead_.emplace_back(field, bytes);
}

namespace {

constexpr std::string CDtaParams::*kFolderFields[] = {&CDtaParams::InputDirectory, &CDtaParams::OutputDirectory,
                                                      &CDtaParams::TmpDirectory};

bool IsFolderField(std::string CDtaParams::*field) {
  return std::find(std::begin(kFolderFields), std::end(kFolderFields), field) != std::end(kFolderFields);
}

}  // namespace

void CDtaParams::SettleFileNames(const CDtaParams& before, const std::string& base) {
  const std::vector<std::pair<std::string CDtaParams::*, std::string>> read = std::move(keysRead_);
  keysRead_.clear();
  // What the file gave for `field` (its last line of the key), or null.
  const auto given = [&read](std::string CDtaParams::*field) -> const std::string* {
    for (auto it = read.rbegin(); it != read.rend(); ++it)
      if (it->first == field) return &it->second;
    return nullptr;
  };
  const auto settle = [&](std::string CDtaParams::*field, const std::string& bytes, auto resolve, auto exists) {
    std::string& value = this->*field;
    // The GBK reading (the field holds it), and the bytes as they stand where they differ.
    const std::string asGbk = value;
    const bool twoReadings = asGbk != bytes;
    if (IsFolderField(field)) {
      // Only what this read gave: a folder set otherwise is the caller's to mean.
      if (!twoReadings && value == before.*field) return;
      std::erase_if(relativeFolders_, [field](const RelativeFolder& f) { return f.field == field; });
    }
    std::erase_if(nameReadings_, [field](const NameReadings& r) { return r.field == field; });
    const bool gbkExists = exists(resolve(asGbk));
    const bool writtenExists = twoReadings && exists(resolve(bytes));
    const ReadingChoice* choice = gbkExists && writtenExists ? FindChoice(field, bytes) : nullptr;
    const bool tookWritten = choice != nullptr ? choice->written : writtenExists && !gbkExists;
    const std::string& name = tookWritten ? bytes : asGbk;
    const std::string resolved = resolve(name);
    if (resolved != name) relativeFolders_.push_back({field, name, resolved});
    value = resolved;
    if (twoReadings)
      nameReadings_.push_back(
          {field, resolve(asGbk), resolve(bytes), tookWritten, bytes, gbkExists && writtenExists, choice != nullptr});
  };
  // The folders first: the files lie in the input folder.
  const auto inBase = [&base](const std::string& folder) {
    return platform::IsRelativePath(folder) ? platform::JoinPath(base, folder) : folder;
  };
  const auto folderExists = [](const std::string& folder) { return platform::FolderExists(folder); };
  for (std::string CDtaParams::*field : kFolderFields)
    if (const std::string* bytes = given(field)) settle(field, *bytes, inBase, folderExists);
  const auto asIs = [](const std::string& name) { return name; };
  for (const auto& [field, bytes] : read) {
    if (IsFolderField(field) || given(field) != &bytes) continue;
    // The network file lies beside dtaParam.dat, the others in the input folder.
    const std::string& folder = field == &CDtaParams::NetworkFile ? base : InputDirectory;
    const auto fileExists = [&folder](const std::string& name) {
      return !folder.empty() && platform::FileExists(platform::JoinPath(folder, name));
    };
    settle(field, bytes, asIs, fileExists);
  }
}

const CDtaParams::ReadingChoice* CDtaParams::FindChoice(std::string CDtaParams::*field, const std::string& bytes) const {
  for (const ReadingChoice& c : choices_)
    if (c.field == field && c.fileText == bytes) return &c;
  return nullptr;
}

const std::string& CDtaParams::GetFileKeyText(std::string CDtaParams::*field) const {
  for (const RelativeFolder& f : relativeFolders_)
    if (f.field == field && this->*field == f.resolved) return f.written;
  return this->*field;
}

const CDtaParams::NameReadings* CDtaParams::GetNameReadings(std::string CDtaParams::*field) const {
  for (const NameReadings& r : nameReadings_)
    if (r.field == field && this->*field == (r.tookWritten ? r.asWritten : r.asGbk)) return &r;
  return nullptr;
}

bool CDtaParams::IsNameRecoded(std::string CDtaParams::*field) const {
  const NameReadings* readings = GetNameReadings(field);
  if (readings == nullptr || !readings->tookWritten) return false;
  // Bytes no UTF-8 (the disk's GBK name) are written back as they are: nothing changes.
  std::string gbk;
  return platform::NameToGbk(GetFileKeyText(field), gbk) && gbk != readings->fileText;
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
std::string CDtaParams::OutputPath(std::string_view name) const { return Aside(FileIn(OutputDirectory, name)); }
std::string CDtaParams::TmpPath(std::string_view name) const { return Aside(FileIn(TmpDirectory, name)); }

std::string CDtaParams::Aside(std::string path) const {
  for (const auto& [output, aside] : aside_)
    if (output == path) return aside;
  return path;
}

std::string CDtaParams::MissingFolderText(std::string_view key, std::string_view undone) {
  const char* folder = key == "InputDirectory" ? "input" : key == "OutputDirectory" ? "output" : "temporary";
  std::string text = "the ";
  text.append(folder).append(" folder (").append(key).append(") is not set");
  if (!undone.empty()) text.append(": ").append(undone);
  return text;
}

CDtaParams RunParamsOf(const std::string& networkPath, std::vector<CDtaParams::ReadingChoice> choices) {
  CDtaParams params;
  params.SetDirectories(networkPath);
  params.ChooseReadings(std::move(choices));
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
