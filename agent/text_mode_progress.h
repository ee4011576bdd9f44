// The download's progress in the text mode: while a person watches (stdout is a terminal)
// one line, rewritten in place with "\r"; into a file or a pipe, a line for each package.
#pragma once
#include <cstdio>
#include <string>

#include "download/download_context.h"
#include "download/progress_view.h"

namespace quelta {

class Text_Progress : public Progress_View {
 public:
  Text_Progress(const Download_Context& down, std::FILE* out, bool terminal);

  // The batch names its next package in the title.
  void Title_Set(const std::string& text) override;
  void Progress_Set(int64_t done, int64_t total) override;
  void Show() override { shown_ = true; }
  // The batch is over: the rewritten line is ended.
  void Close() override;
  bool Is_Visible() const override { return shown_; }
  std::string Caption() const override { return {}; }
  // The window's texts are in the user's language; the terminal gets its own English ones,
  // and the text mode gives the cause of a failed batch itself.
  void Label_Set(const std::string&) override {}
  void Down_Pro_Set(const std::string&) override {}
  void Close_Caption_Set(const std::string&) override {}
  void Percent_Set(const std::string&) override {}
  void Down_Size_Set(const std::string&) override {}
  void Bar_Visible_Set(bool) override {}
  void Message_Box(const std::string&, const std::string&) override {}

 private:
  void Line_Show(const std::string& line);

  const Download_Context& down_;
  std::FILE* out_;
  const bool terminal_;
  bool shown_ = false;
  std::string package_;           // "1/2: QD-2080 1.05", the package in hand
  int64_t done_ = 0, total_ = 0;  // bytes of the batch
  std::string line_;              // the terminal's line as it stands
};

}  // namespace quelta
