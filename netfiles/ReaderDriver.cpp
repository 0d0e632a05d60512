#include "netfiles/ReaderDriver.h"

#include <antlr/ANTLRException.hpp>
#include <antlr/RecognitionException.hpp>
#include <antlr/TokenStreamRecognitionException.hpp>

#include <exception>
#include <iostream>
#include <new>

#include "platform/RegularFile.h"
#include "platform/SystemErrorText.h"
#include "platform/TextCodec.h"

namespace {

// Where an escaping ANTLR exception happened, as far as it knows. What escapes the rules ends
// the read; in practice it is a character the format has no place for.
CReadProblem ProblemOf(const antlr::ANTLRException& ex, const std::string& path) {
  if (const auto* lexical = dynamic_cast<const antlr::TokenStreamRecognitionException*>(&ex)) {
    return {lexical->getFilename(), lexical->getLine(), lexical->getColumn(), lexical->getMessage(),
            CReadProblem::Kind::kSyntax, platform::Utf8ToGbk("此处有文件格式中不能出现的字符, 读取到此为止")};
  }
  const std::string stopped = platform::Utf8ToGbk("此处的内容不符合文件格式, 读取到此为止");
  if (const auto* recognition = dynamic_cast<const antlr::RecognitionException*>(&ex)) {
    return {recognition->getFilename(), recognition->getLine(), recognition->getColumn(),
            recognition->getMessage(), CReadProblem::Kind::kSyntax, stopped};
  }
  return {path, 0, 0, ex.getMessage(), CReadProblem::Kind::kSyntax, stopped};
}

}  // namespace

CReadResult RunGrammarReader(const std::string& path, const GrammarParse& parse, MissingFile missing) {
  CReadResult result;
  // Paths arrive as the system stores them ("C:\net\signal.txt"); a problem keeps that text, and
  // the message the user reads shows the file as it lies (ReadProblemText).
  // Only a regular file: a FIFO in its place would hold the reader for ever.
  platform::RegularFileStream input(path);
  result.opened = input.is_open();
  if (!result.opened && missing == MissingFile::Report) {
    // Nothing to parse: the one thing to tell is why.
    const int reason = input.OpenError();
    result.problems.push_back(
        {path, 0, 0,
         std::string("cannot open the file: ") + (reason != 0 ? platform::SystemErrorDetail(reason) : "unknown reason"),
         CReadProblem::Kind::kUnopened,
         platform::Utf8ToGbk("文件无法打开") +
             (reason != 0 ? platform::Utf8ToGbk(", ") + platform::SystemErrorText(reason) : std::string())});
    result.status = ReadStatus::Stopped;
    return result;
  }
  try {
    parse(input, result.problems);
    result.status = result.problems.empty() ? ReadStatus::Whole : ReadStatus::Recovered;
  } catch (const antlr::ANTLRException& ex) {
    // Not a std::exception: it needs its own handler.
    std::cerr << "Parse exception: " << ex.toString() << std::endl;
    result.problems.push_back(ProblemOf(ex, path));
    result.status = ReadStatus::Stopped;
  } catch (const std::bad_alloc& ex) {
    std::cerr << "exception: " << ex.what() << std::endl;
    result.problems.push_back(
        {path, 0, 0, ex.what(), CReadProblem::Kind::kMemory, platform::Utf8ToGbk("内存不足, 读取到此为止")});
    result.status = ReadStatus::Stopped;
  } catch (const std::exception& ex) {
    std::cerr << "exception: " << ex.what() << std::endl;
    result.problems.push_back({path, 0, 0, ex.what(), platform::Utf8ToGbk("读取时出错, 读取到此为止")});
    result.status = ReadStatus::Stopped;
  }
  return result;
}
