#pragma once

// dtaParam.dat written whole, as the owner of the files beside a network writes a missing one: the
// layout of FormatDtaParamFile with CR LF line ends. For the tests (and benchmarks, fuzz targets)
// of the layers below that owner, which need a file of given values to read.

#include "dtainput/DtaParamFile.h"
#include "dtainput/DtaParams.h"
#include "tests/support/TempFiles.h"

namespace test_params {

// The file where `params` reads it (GetParamFilePath: an existing file of any letter case, else
// dtaParam.dat in the input folder); false when it could not be written whole.
inline bool WriteWholeDtaParamFile(const CDtaParams& params) {
  return test_files::WriteBytes(params.GetParamFilePath(), test_files::Crlf(FormatDtaParamFile(params)));
}

}  // namespace test_params
