/*
 * Turns the download batch's progress calls into terminal output. Title_Set builds the package
 * label from the batch's current file counter and the catalogue. Without a terminal it prints one
 * plain line per package; on a terminal it redraws a single line through Progress_Set and
 * Line_Show. Progress_Set keeps the last byte counts, so a new title can redraw the line at once.
 */
#include "agent/text_mode_progress.h"

#include "common/settings.h"
#include "common/size_text.h"
#include "download/http_reply.h"

namespace quelta {

Text_Progress::Text_Progress(const Download_Context& down, std::FILE* out, bool terminal)
    : down_(down), out_(out), terminal_(terminal) {}

void Text_Progress::Title_Set(const std::string& text) {
  const Download_Batch& batch = down_.batch;
  // file_counter is 1-based; a counter of 0 or one past the section list leaves the previous label
  // in place.
  if (text.empty() || batch.file_counter < 1 || batch.file_counter > static_cast<int>(batch.sections.size()))
    return;
  const std::string& section = batch.sections[batch.file_counter - 1];
  package_ = std::to_string(batch.file_counter) + "/" + std::to_string(batch.sections.size()) + ": " +
             section + " " + Catalog_Read(down_.program, section, catalog::ver);
  if (!terminal_) {
    const auto size = Whole(Catalog_Read(down_.program, section, catalog::filesize));
    std::fprintf(out_, "Downloading %s (%s)\n", package_.c_str(),
                 Size_Text(double(size.value_or(0))).c_str());
    std::fflush(out_);
    return;
  }
  Progress_Set(done_, total_);
}

void Text_Progress::Progress_Set(int64_t done, int64_t total) {
  shown_ = true;
  done_ = done;
  total_ = total;
  if (!terminal_ || package_.empty()) return;
  Line_Show("Downloading " + package_ + "  " + std::to_string(Percent_Of(done, total)) + "% (" +
            Size_Text(double(done)) + " of " + Size_Text(double(total)) + ")");
}

void Text_Progress::Line_Show(const std::string& line) {
  if (line == line_) return;  // the counters move far more often than the line changes
  std::string shown = "\r" + line;
  // A shorter line leaves nothing of the one before.
  if (line.size() < line_.size()) shown += std::string(line_.size() - line.size(), ' ');
  line_ = line;
  std::fputs(shown.c_str(), out_);
  std::fflush(out_);
}

void Text_Progress::Close() {
  shown_ = false;
  if (line_.empty()) return;
  // Ending the rewritten line lets later output start on a fresh line.
  std::fputs("\n", out_);
  std::fflush(out_);
  line_.clear();
}

}  // namespace quelta
