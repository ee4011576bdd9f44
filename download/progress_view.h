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

  // The hidden area picProgress: cleared and scaled to the batch total; then filled from 0
  // to the bytes done over its full height.
  virtual void Progress_Area_Reset(int64_t scale_width) = 0;
  virtual void Progress_Area_Fill(int64_t upto) = 0;
  // The bar Pic_PicPrg: width in pixels (0 to its full width) and visibility.
  virtual void Bar_Width_Set(int pixels) = 0;
  virtual void Bar_Visible_Set(bool visible) = 0;

  virtual void Show() = 0;
  // Hides and unloads the window.
  virtual void Close() = 0;
  virtual bool Is_Visible() const = 0;
  virtual std::string Caption() const = 0;

  // Message box with an information icon.
  virtual void Message_Box(const std::string& text, const std::string& title) = 0;
};

}  // namespace quelta
