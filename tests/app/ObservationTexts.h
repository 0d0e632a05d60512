#pragma once

// What the document-level save tests share: the observation files as the texts of their values,
// and the messages the scripted dialogs showed.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "dtainput/ObservationFile.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"

namespace observation_texts {

// The observation file's blocks as the runs read them.
inline CObservationMap ReadBlocks(const std::string& path, ObservationValue conversion) {
  CObservationMap map;
  CObservationIndex index;
  ReadObservationFile(path, conversion, 0, true, map, index);
  return map;
}

// Observation blocks as texts: each key with the texts of its values at positions 0, 1, ...
using BlockTexts = std::vector<std::pair<long, std::vector<std::string>>>;

// The blocks as the files are written.
inline std::string Text(const BlockTexts& blocks) {
  std::string text;
  for (const auto& [key, values] : blocks) {
    text += std::to_string(key) + "\r\n{\r\n";
    for (std::size_t i = 0; i < values.size(); ++i) text += "\t" + std::to_string(i) + "\t1\t" + values[i] + "\r\n";
    text += "}\r\n";
  }
  return text;
}

// The whole counts of a file as texts.
inline BlockTexts CountTexts(const CObservationMap& map) {
  BlockTexts blocks;
  for (const auto& [interval, values] : map) {
    blocks.emplace_back(interval.GetStart().GetSecondsOfDay(), std::vector<std::string>());
    for (double v : values) blocks.back().second.push_back(std::to_string(static_cast<long>(v)));
  }
  return blocks;
}

inline BlockTexts CountTexts(const std::string& path) { return CountTexts(ReadBlocks(path, ObservationValue::WholeCount)); }

inline BlockTexts Dropped(BlockTexts blocks, std::size_t position) {
  for (auto& [key, values] : blocks)
    if (position < values.size()) values.erase(values.begin() + static_cast<std::ptrdiff_t>(position));
  return blocks;
}

// The value at `position` of the block of `key` becomes `text` (a value after the last).
inline BlockTexts With(BlockTexts blocks, long key, std::size_t position, const std::string& text) {
  for (auto& [k, values] : blocks) {
    if (k != key) continue;
    if (position < values.size()) values[position] = text;
    else values.push_back(text);
  }
  return blocks;
}

// The message boxes from entry `from` of the log on, as UTF-8.
inline std::vector<std::string> SaidSince(const platform::ScriptedUserDialogs& dialogs, std::size_t from) {
  std::vector<std::string> said;
  const std::vector<platform::ScriptedUserDialogs::Entry> log = dialogs.Log();
  for (std::size_t i = from; i < log.size(); ++i)
    if (log[i].kind == platform::ScriptedUserDialogs::Kind::MessageBox) said.push_back(platform::GbkToUtf8(log[i].text));
  return said;
}

}  // namespace observation_texts
