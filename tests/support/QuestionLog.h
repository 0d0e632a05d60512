#pragma once

// Scripted dialogs that tell the questions they were asked apart from the messages they showed: a
// question is a message box with more than an OK button. Header-only: any test program that links
// platform can use it.

#include <string>
#include <vector>

#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"

namespace test_dialogs {

class QuestionLog : public platform::ScriptedUserDialogs {
 public:
  // The questions asked (not the messages), as UTF-8, in their order.
  std::vector<std::string> Questions() const {
    std::vector<std::string> asked;
    for (const Entry& e : Log())
      if (e.kind == Kind::MessageBox && (e.flags & kButtonsMask) != kOk) asked.push_back(platform::GbkToUtf8(e.text));
    return asked;
  }
};

}  // namespace test_dialogs
