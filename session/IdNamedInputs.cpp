/*
 * Works out how run input files that name zones, links or segments by id are rewritten when a save
 * renumbers the network. CSavedIds::Of has to run while the network still carries its old ids.
 * PlanIdNamedSave then reads the files of the kinds that change, merges the ids they name, derives
 * one renaming per kind and packs the affected files into write functions for the save to call;
 * planning itself writes nothing to disk. Files that cannot follow are collected separately, and
 * the remaining functions turn the plan into messages or, when the files stayed as they were, into
 * notes on the network.
 */
#include "session/IdNamedInputs.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "core/SpanEdit.h"
#include "core/TextTokens.h"
#include "dtainput/DemandFileText.h"
#include "dtainput/DtaParams.h"
#include "network/TrafficNetwork.h"
#include "paths/LinkTimeNames.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"

namespace session {

namespace {

// Literals here are UTF-8 while messages are GBK, so literals go through this and text that is
// already GBK is appended as it is.
std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

const char* KindText(ENetworkElementKind kind) {
  switch (kind) {
    case ENetworkElementKind::kLink: return "节点连接";
    case ENetworkElementKind::kSegment: return "节段";
    default: return "小区";
  }
}

template <class List>
void NoteSavedIds(const List& elements, int& count, bool& changes, std::unordered_map<int, int>& saved) {
  // A save numbers the elements 0, 1, 2 ... in list order.
  count = 0;
  for (const auto& e : elements) changes = changes || e.id != count++;
  // Leaving `saved` empty is what SavedIdOf takes to mean that ids and list positions agree, so
  // the map costs nothing for an unchanged kind.
  if (!changes) return;
  saved.reserve(elements.size());
  int k = 0;
  // Ids 0, 2, 3 in list order give 0 -> 0, 2 -> 1, 3 -> 2. Should two elements share an id,
  // emplace keeps the first one's position.
  for (const auto& e : elements) saved.emplace(e.id, k++);
}

// One file read for the plan: its names, and what writes it renamed.
struct ReadNames {
  IdNamedInput input = IdNamedInput::kDemand;
  std::string path;
  platform::FileStamp from;
  std::shared_ptr<CDemandFileText> demand;  // the demand files
  std::shared_ptr<std::string> text;        // the others, with their names
  // Stays empty for the demand files, whose names are held and renamed by `demand` itself.
  std::vector<CIdName> names;
  std::vector<int> ids;  // each id named, once, ascending
};

// Reads the file at `path` for its names; false and `problem` (GBK, after the file's name) when it
// cannot be read as the runs read it.
bool Read(ReadNames& file, std::string& problem) {
  if (file.input == IdNamedInput::kDemand || file.input == IdNamedInput::kTruckDemand) {
    file.demand = std::make_shared<CDemandFileText>();
    CDemandFileText::Problem why;
    if (!file.demand->Read(file.path, why)) {
      // The line part is dropped when the reader gives no line above 0.
      problem = (why.line > 0 ? Gbk(" 第 ") + std::to_string(why.line) + Gbk(" 行") : std::string()) +
                Gbk(": 运行读入该文件时会在此停止 (") + why.text + Gbk("), 其中的小区编号无法逐一改写");
      return false;
    }
    file.ids = file.demand->NamedIds();
    return true;
  }
  file.text = std::make_shared<std::string>();
  if (!platform::ReadWholeFile(file.path, *file.text)) {
    problem = Gbk(": 文件无法读取");
    return false;
  }
  file.names = file.input == IdNamedInput::kTravellers  ? TravellerClassZoneNames(*file.text)
               : file.input == IdNamedInput::kLinkTimes ? LinkTimeLinkNames(*file.text)
                                                        : IncidentSegmentNames(*file.text);
  // `names` may repeat an id, once for each place to edit; `ids` is the reduced list the renaming
  // is worked out from.
  file.ids = DistinctIds(file.names);
  return true;
}

// The renaming of one kind over the ids its files name (`named`, ascending, each once).
void Rename(ENetworkElementKind kind, const CSavedIds& saved, const std::vector<int>& named, CIdRenaming& renaming,
            std::vector<std::pair<int, int>>& unnamed) {
  // Ids that name no element keep naming none: those the save's numbering would give an element
  // (0 to the count - 1) go below every id named.
  int below = std::min(0, named.empty() ? 0 : named.front());
  for (const int id : named) {
    const int to = saved.SavedIdOf(kind, id);
    if (to >= 0) {
      // An id that keeps its number is not added, so a file naming only such ids is left out of
      // the plan.
      if (to != id) renaming.Add(id, to);
    } else if (id >= 0 && id < saved.Count(kind)) {
      // Decrementing first keeps each replacement distinct and below all named ids: with the
      // lowest named id at 0 or more the replacements run -1, -2, and with it at -3 they start at
      // -4.
      renaming.Add(id, --below);
      unnamed.emplace_back(id, below);
    }
  }
}

bool ChangesNames(const ReadNames& file, const CIdRenaming& renaming) {
  return std::any_of(file.ids.begin(), file.ids.end(), [&](int id) { return renaming.Changes(id); });
}

// Demand text is renamed in memory right here, other files through an edit, so call this once per
// file and only with the kind's finished renaming. The returned function shares ownership of the
// text and can run after `file` is gone.
std::function<void(platform::TextFileWriter&)> RenamedWrite(ReadNames& file, const CIdRenaming& renaming) {
  if (file.demand) {
    file.demand->RenameIds(renaming);
    return [text = file.demand](platform::TextFileWriter& out) { text->WriteTo(out); };
  }
  auto edit = std::make_shared<CSpanEdit>(*file.text);
  RenameIds(file.names, renaming, *edit);
  // The edit reads the text it keeps alive.
  return [text = file.text, edit](platform::TextFileWriter& out) { edit->WriteTo(out); };
}

}  // namespace

std::string InputPathOf(const CDtaParams& params, IdNamedInput input) {
  switch (input) {
    case IdNamedInput::kDemand: return params.InputPath("demand.dat");
    case IdNamedInput::kTruckDemand: return params.InputPath("truck_demand.dat");
    case IdNamedInput::kTravellers: return params.InputPath("socioeco.dat");
    case IdNamedInput::kLinkTimes: return params.InputPath(params.HistTTFile);
    case IdNamedInput::kIncidents: return params.InputPath(params.IncidentFile);
  }
  // PlanIdNamedSave skips an empty path.
  return {};
}

ENetworkElementKind KindNamedBy(IdNamedInput input) {
  switch (input) {
    case IdNamedInput::kLinkTimes: return ENetworkElementKind::kLink;
    case IdNamedInput::kIncidents: return ENetworkElementKind::kSegment;
    default: return ENetworkElementKind::kZone;
  }
}

ProjectFile ProjectFileOf(IdNamedInput input) {
  switch (input) {
    case IdNamedInput::kDemand: return ProjectFile::kDemand;
    case IdNamedInput::kTruckDemand: return ProjectFile::kTruckDemand;
    case IdNamedInput::kTravellers: return ProjectFile::kTravellers;
    case IdNamedInput::kLinkTimes: return ProjectFile::kLinkTimes;
    case IdNamedInput::kIncidents: return ProjectFile::kIncidents;
  }
  return ProjectFile::kDemand;
}

const char* NamedKindText(IdNamedInput input) { return KindText(KindNamedBy(input)); }

// Must agree with the order of kIdNamedKinds, since PlanIdNamedSave walks the arrays by position
// and others reach them through this index. Kinds other than link and segment fall to 0, the
// zones' place.
std::size_t IdNamedKindIndex(ENetworkElementKind kind) {
  return kind == ENetworkElementKind::kLink ? 1 : kind == ENetworkElementKind::kSegment ? 2 : 0;
}

CSavedIds CSavedIds::Of(const CTrafficNetwork& network) {
  CSavedIds ids;
  for (const ENetworkElementKind kind : kIdNamedKinds) {
    Kind& k = ids.kinds_[IdNamedKindIndex(kind)];
    for (const auto& [written, given] : network.IdsAsWritten(kind)) k.written.emplace(written, given);
    // An id the network file wrote differently counts as a change even if the elements already
    // stand in order 0, 1, 2, because input files may still use the written id.
    k.changes = !k.written.empty();
    if (kind == ENetworkElementKind::kZone) NoteSavedIds(network.Zones(), k.count, k.changes, k.saved);
    if (kind == ENetworkElementKind::kLink) NoteSavedIds(network.Links(), k.count, k.changes, k.saved);
    if (kind == ENetworkElementKind::kSegment) NoteSavedIds(network.Segments(), k.count, k.changes, k.saved);
  }
  return ids;
}

bool CSavedIds::Changes(ENetworkElementKind kind) const { return kinds_[IdNamedKindIndex(kind)].changes; }

int CSavedIds::Count(ENetworkElementKind kind) const { return kinds_[IdNamedKindIndex(kind)].count; }

// Looks up in two steps, written id to element id, then element id to saved id: with 101 -> 4 in
// `written` and 4 -> 3 in `saved`, 101 gives 3. A number not in `written` is taken as the
// element's own id.
int CSavedIds::SavedIdOf(ENetworkElementKind kind, int named) const {
  const Kind& k = kinds_[IdNamedKindIndex(kind)];
  const auto written = k.written.find(named);
  const int id = written == k.written.end() ? named : written->second;
  if (k.saved.empty()) return id >= 0 && id < k.count ? id : -1;
  const auto saved = k.saved.find(id);
  return saved == k.saved.end() ? -1 : saved->second;
}

CIdNamedSave PlanIdNamedSave(const CDtaParams& params, const CSavedIds& saved,
                             const std::vector<std::pair<std::string, platform::FileStamp>>& stamps) {
  CIdNamedSave plan;
  std::vector<ReadNames> read;
  std::array<std::vector<int>, 3> named;
  for (const IdNamedInput input : kIdNamedInputs) {
    const ENetworkElementKind kind = KindNamedBy(input);
    const std::string path = InputPathOf(params, input);
    if (!saved.Changes(kind) || path.empty()) continue;
    ReadNames file;
    file.input = input;
    file.path = path;
    // Stamped before reading, so the stamp is never newer than the text. A stamp from the caller
    // replaces it, being older still.
    file.from = platform::StampOf(path);
    for (const auto& [stamped, stamp] : stamps)
      if (stamped == path) file.from = stamp;
    // A missing file, or a path that is a folder, has no names to follow and is no obstacle to the
    // save.
    if (!file.from.exists || platform::FolderExists(path)) continue;
    std::string problem;
    if (!Read(file, problem)) {
      // Its ids are unknown, so it blocks the save even though they might not have changed.
      plan.cannotFollow.push_back({path, platform::PathText(path) + problem + Gbk("。")});
      continue;
    }
    std::vector<int>& ids = named[IdNamedKindIndex(kind)];
    ids.insert(ids.end(), file.ids.begin(), file.ids.end());
    read.push_back(std::move(file));
  }
  for (std::size_t k = 0; k < 3; ++k) {
    // Rename takes the first id as the lowest and handles each id once, hence sorting and removing
    // duplicates. All files of a kind are merged first so that demand, truck demand and traveller
    // files give the same zone id the same replacement.
    std::sort(named[k].begin(), named[k].end());
    named[k].erase(std::unique(named[k].begin(), named[k].end()), named[k].end());
    Rename(kIdNamedKinds[k], saved, named[k], plan.renamings[k], plan.unnamed[k]);
  }
  for (ReadNames& file : read) {
    const CIdRenaming& renaming = plan.renamings[IdNamedKindIndex(KindNamedBy(file.input))];
    if (!ChangesNames(file, renaming)) continue;
    // Checked only after ChangesNames, so a protected file whose ids stay the same does not stop
    // the save.
    if (IsWriteProtectedFile(file.path)) {
      plan.cannotFollow.push_back({file.path, WriteProtectedText(file.path, "其中的编号无法随保存改写。")});
      continue;
    }
    plan.files.push_back({file.input, file.path, file.from, RenamedWrite(file, renaming)});
  }
  return plan;
}

// Needs the network already renumbered, as the targets are new ids: a renaming 101 -> 3 notes that
// 101 in a file means element 3. Replacements below zero all become -1, no element.
void KeepIdsAsFiled(CTrafficNetwork& network, const CIdNamedSave& plan) {
  for (const ENetworkElementKind kind : kIdNamedKinds)
    for (const auto& [named, to] : plan.renamings[IdNamedKindIndex(kind)].Changed())
      network.NoteIdAsWritten(kind, named, to >= 0 ? to : -1);
}

std::string IdNamedCannotFollowText(const std::vector<CInputFileProblem>& files) {
  std::string text = Gbk("没有保存, 路网文件和其他文件都保持不变: 小区、节点连接或节段的编号有变化, "
                         "按编号指明它们的以下文件必须随之改写, 但无法改写:");
  for (const CInputFileProblem& file : files) text += "\n" + file.text;
  return text + Gbk("\n请改正这些文件 (或使它们可以写入) 后再保存; 在此之前, 文档中的修改都还保留, "
                    "这些文件仍与磁盘上的路网文件对应。");
}

std::string UnnamedIdsText(const CIdNamedSave& plan) {
  std::string text;
  for (const ENetworkElementKind kind : kIdNamedKinds) {
    const std::vector<std::pair<int, int>>& unnamed = plan.unnamed[IdNamedKindIndex(kind)];
    if (unnamed.empty()) continue;
    std::vector<long long> from;
    std::vector<long long> to;
    // Both lists are filled in step, so the nth id shown in one message list belongs to the nth in
    // the other.
    for (const auto& [id, now] : unnamed) {
      from.push_back(id);
      to.push_back(now);
    }
    std::string files;
    for (const CIdNamedSave::File& file : plan.files)
      if (KindNamedBy(file.input) == kind) files += (files.empty() ? "" : ", ") + platform::PathText(file.path);
    // With no file of this kind to be rewritten, no id is replaced on disk and there is nothing to
    // tell.
    if (files.empty()) continue;
    // The first ten of each, in the same order.
    constexpr std::size_t kListed = 10;
    const std::string element = Gbk(KindText(kind));
    text += (text.empty() ? "" : "\n") + files + Gbk(": 其中的") + element + Gbk("编号 ") +
            ListFirstIdsGbk(from, {}, kListed) + Gbk(" 没有对应的") + element +
            Gbk(" (已删除或从未有过), 保存后的编号中它们会指别的") + element + Gbk(", 已依次改为 ") +
            ListFirstIdsGbk(to, {}, kListed) + Gbk(", 仍不对应任何") + element + Gbk("。");
  }
  return text;
}

// With `leftBehind` the text speaks of a network saved as another one, and warns that the original
// network will read ids that no longer match its own elements.
std::string IdNamedChangeText(IdNamedInput input, bool leftBehind) {
  const std::string kind = Gbk(NamedKindText(input));
  if (!leftBehind) return Gbk("其中按编号指明的") + kind + Gbk("将改为保存后的编号。");
  return Gbk("其中按编号指明的") + kind + Gbk("将改为另存的路网的编号; 原来的路网读到的这些编号将与它的") + kind +
         Gbk("不再对应。");
}

}  // namespace session
