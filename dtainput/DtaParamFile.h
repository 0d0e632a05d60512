#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dtainput/DtaParams.h"

class CSimTime;

// dtaParam.dat, the run-parameter file: five bracketed sections of key lines, written in one fixed
// layout by FormatDtaParamFile and read back by CDtaParams::Read through the generated reader. The
// keys, their sections, how each is read and how it is written are one table (DtaParamFile.cpp).
// The file itself is written only by the owner of the files beside a network
// (session::CProjectFiles): whole when it is missing, otherwise edited (EditDtaParamText).

// The sections whose key lines hold numbers.
enum class DtaParamSection { Simulation, Default, Controller, PathTopology };

// The reader's actions. A [Files] key takes the name the string's text (GBK) stands for on the file
// system (platform::NameFromGbk; text that is no GBK as its bytes), and keeps its bytes for the other
// reading the read settles once the file is read (CDtaParams::NameReadings); a numeric key converts
// the number text as its field wants it (integers take the text's leading integer part, as atol
// does; flags are set from that integer part). A key the section does not know is ignored.
void SetDtaParamFileKey(CDtaParams& params, const std::string& key, const std::string& value);
// Every numeric key has a range of values a run can use (DtaParamFile.cpp); a value outside it
// (or not finite) leaves the field as it was, and the result says so. Empty when the value was
// taken or the key is not one of the section's. `reason`, when given, receives the same as the
// user is told it (GBK, a Chinese sentence; CReadProblem::reason).
std::string SetDtaParamNumberKey(CDtaParams& params, DtaParamSection section, const std::string& key,
                                 const std::string& number, std::string* reason = nullptr);
// What the reader says of a numeric key whose value is text that does not read as one number
// ("-1e-2" lexes as -1, e, -2): the key keeps its value. `reason` as above.
std::string DtaParamNotOneNumber(const std::string& key, const std::string& text, std::string* reason = nullptr);
// The values a run can use for a numeric key, both ends included (an integer key compares its
// integer part; a flag takes every value, its ends infinite). The reader keeps a field whose file
// value lies outside, and the run-parameter dialog takes no value outside, both from this one
// table.
struct DtaParamRange {
  std::string_view key;
  DtaParamSection section;
  bool integral;  // read as its integer part
  double lowest;
  double highest;
};
// Every numeric key, in the order the file holds them.
const std::vector<DtaParamRange>& DtaParamRanges();
// The range of a numeric key; null for any other key.
const DtaParamRange* FindDtaParamRange(std::string_view key);
// The field of a numeric key as a number (a flag as 1 or 0); NaN for any other key.
double GetDtaParamNumber(const CDtaParams& params, std::string_view key);

// The run period's clock times ("07:00:00") on the day of reading.
void SetDtaParamRunTime(CSimTime& time, const std::string& clock);

// The whole file in its fixed layout, with "\n" line ends (a file written whole gets CR LF ones) and
// no line end after the last line. While the input folder is the network file's folder
// (CDtaParams::InputIsNetworkFolder) the file names none: a "//" line stands in its place, so that
// a copied folder reads its own inputs. A folder the file gave relative is written as the file gave
// it (CDtaParams::GetFileKeyText).
std::string FormatDtaParamFile(const CDtaParams& params);
// Whether every [Files] name of `params` can be written in GBK, as the file's text is. A writer of the
// whole file asks first and writes nothing when one cannot: FormatDtaParamFile has no '?' to put in
// its place. `problem` (GBK, when given) names the key and the name, and what the user can do.
bool DtaParamNamesFitGbk(const CDtaParams& params, std::string* problem = nullptr);

// ---- names read two ways (CDtaParams::NameReadings) ------------------------------------------

// The [Files] keys whose names the file holds in UTF-8, as an earlier version or an editor wrote
// them, where its writers write GBK (CDtaParams::IsNameRecoded), in the order the file holds them.
// ChangedDtaParamKeys names them too: the next writer of the file writes them in GBK.
std::vector<std::string_view> RecodedDtaParamKeys(const CDtaParams& params);
// What the user is told once a writer wrote `keys` in GBK (GBK text, each key with its name); empty
// for none.
std::string RecodedDtaParamText(const CDtaParams& params, const std::vector<std::string_view>& keys);
// What a message that names the folder or file of `field` as missing adds when its name in the
// file reads another way too (GBK): "(dtaParam.dat 中的这个名字按 UTF-8 读是 .../输入, 也不存在)", or
// for bytes that are no UTF-8, that no folder has them (GBK) as its name on the disk either; empty
// when the name has one reading.
std::string OtherReadingText(const CDtaParams& params, std::string CDtaParams::*field);
// What 系统参数设置 says of its folders' names (GBK, a line each; empty for none): read as the file
// wrote them in UTF-8 (and written back in GBK at its OK, or kept as they are where GBK cannot hold
// them), found by their GBK bytes on the disk, named by neither reading, or naming two folders that
// both exist (which one is taken, and the other).
std::string DtaParamFolderReadings(const CDtaParams& params);
// A reading of a name as the user is told it (GBK): "按 GBK 读", "按 UTF-8 读", or for bytes that are
// no UTF-8 "按磁盘上的 GBK 字节".
std::string DtaParamReadingText(const CDtaParams::NameReadings& readings, bool written);
// A folder name of the file whose readings both name a folder that exists
// (CDtaParams::NameReadings::bothExist): the keys that give it (the output and temporary folders'
// together where the file names one folder for both), as the user knows them, its readings, and
// which folder it stands for now and which not ("输出目录 (OutputDirectory): dtaParam.dat 中的名字有
// 两种读法, 两个文件夹都存在, 用的是按 GBK 读的 .../杈撳嚭, 不是按 UTF-8 读的 .../输出"; GBK).
struct DtaParamFoldersOfOneName {
  std::vector<std::string CDtaParams::*> fields;
  std::string label;
  CDtaParams::NameReadings readings;
  std::string taken;
};
std::vector<DtaParamFoldersOfOneName> DtaParamFoldersOfTwo(const CDtaParams& params);

// ---- editing the file where it stands --------------------------------------------------------
// The file belongs to the user as much as to the program: comments, keys the program does not
// know, spacing, digits and line ends are the user's (or another program's). A change of the run
// parameters is written as an edit of the values it changes, starting from the file on disk.

// The keys whose text in the file would differ between `before` and `after`, in the order the
// file holds them: the [Files] keys the reader reads (a folder as the file wrote it, see
// CDtaParams::GetFileKeyText; a name the file holds in UTF-8, RecodedDtaParamKeys of `after`, as
// well), StartSimulation, StopSimulation and every numeric key.
std::vector<std::string_view> ChangedDtaParamKeys(const CDtaParams& before, const CDtaParams& after);

// `text` (the file's bytes) with the values of `keys` made those of `params`, into `edited`: a
// key's value is replaced where the reader takes it (the key's last line in its own section), a
// key its section lacks is added after the section's last key line, a section the file lacks is
// added where the reader expects it (a [Simulation] section added or repaired gets its run period
// first, which the reader requires). New lines take the file's line ends. A value is written in
// the key's usual form (as FormatDtaParamFile writes it) when that reads back as the value, else
// in the fewest digits that do. Every other byte stays. False when the text cannot be taken apart
// as the reader takes it (it holds a character the format has no place for, where the reader
// stops), or a name of `keys` GBK cannot hold (DtaParamNamesFitGbk); `problem` (GBK, when given) then
// says which and `edited` is unspecified.
bool EditDtaParamText(const std::string& text, const CDtaParams& params, const std::vector<std::string_view>& keys,
                      std::string& edited, std::string* problem = nullptr);
