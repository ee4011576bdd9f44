// What the download progress window (frmDownTmp) shows of a running batch. The window
// implements this; the batch and the transfer only talk to this interface.
#pragma once
#include <cstdint>
#include <string>

namespace quelta {

class Progress_View {
 public:
  virtual ~Progress_View() = default;

  virtual void Label_Set(const std::string& text) = 0;          // lbl_label
  virtual void Title_Set(const std::string& text) = 0;          // lbl_Title
  virtual void Down_Pro_Set(const std::string& text) = 0;       // lbl_downPro
  virtual void Close_Caption_Set(const std::string& text) = 0;  // cmd_DownCancel and lbl_OK
  virtual void Percent_Set(const std::string& text) = 0;        // lbl_Per
  virtual void Down_Size_Set(const std::string& text) = 0;      // lbl_Downsize

  // Bytes of the batch done so far (0 to total) and the batch total; the window draws its
  // bar Pic_PicPrg from them (see Bar_Width).
  virtual void Progress_Set(int64_t done, int64_t total) = 0;
  virtual void Bar_Visible_Set(bool visible) = 0;

  virtual void Show() = 0;
  // Hides and unloads the window.
  virtual void Close() = 0;
  virtual bool Is_Visible() const = 0;
  virtual std::string Caption() const = 0;

  // Message box with an information icon.
  virtual void Message_Box(const std::string& text, const std::string& title) = 0;
};

// Pixels of a bar of full_width for the bytes done: whole percents of the total, and the
// full width once everything is done.
int Bar_Width(int64_t done, int64_t total, int full_width);
// The whole percent, 0 to 100, of the total that is done; 0 without a total.
int Percent_Of(int64_t done, int64_t total);

}  // namespace quelta
