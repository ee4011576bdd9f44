// A progress window that records what the download shows on it.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "download/progress_view.h"

namespace quelta::test {

struct Fake_Progress_View : Progress_View {
  std::string label, title, down_pro, close_caption, percent, down_size;
  std::vector<std::string> down_pros, percents;
  int64_t done = -1, total = -1;
  bool bar_visible = false;
  bool visible = false;
  int shows = 0, closes = 0;
  std::vector<std::pair<std::string, std::string>> boxes;
  std::vector<std::string>* events = nullptr;  // shared record of calls, in order
  std::function<void()> on_percent;            // runs after each percent update

  void Label_Set(const std::string& t) override { label = t; }
  void Title_Set(const std::string& t) override { title = t; }
  void Down_Pro_Set(const std::string& t) override {
    down_pro = t;
    down_pros.push_back(t);
  }
  void Close_Caption_Set(const std::string& t) override { close_caption = t; }
  void Percent_Set(const std::string& t) override {
    percent = t;
    percents.push_back(t);
    if (on_percent) on_percent();
  }
  void Down_Size_Set(const std::string& t) override { down_size = t; }
  void Progress_Set(int64_t d, int64_t t) override {
    done = d;
    total = t;
  }
  // The bar as the window draws it at its full width of 399 pixels.
  int Bar_Pixels() const { return Bar_Width(done, total, 399); }
  void Bar_Visible_Set(bool v) override { bar_visible = v; }
  void Show() override {
    visible = true;
    ++shows;
  }
  void Close() override {
    visible = false;
    ++closes;
    if (events) events->push_back("view closed");
  }
  bool Is_Visible() const override { return visible; }
  std::string Caption() const override { return "progress caption"; }
  void Message_Box(const std::string& text, const std::string& caption) override {
    boxes.emplace_back(text, caption);
  }
};

}  // namespace quelta::test
