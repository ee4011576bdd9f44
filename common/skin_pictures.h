// Names of the skin pictures in the install folder's image folder, and where each is shown.
// tools/skingen draws every one of them; positions and sizes are in pixels (15 twips each).
#pragma once
#include <string>

namespace quelta::skin {

// Folder of the pictures, relative to the install folder.
inline constexpr const char* kImageFolder = "image/";

// Every picture and icon below also comes drawn for screens of device pixel ratio 2: twice the
// pixels for the same logical size, named with "@2x" before the extension (traybox@2x.bmp;
// in an icon file every size doubled). Positions and sizes here stay in logical pixels.
inline constexpr int kRatio2x = 2;
inline std::string Name_2x(const std::string& file) {
  const std::string::size_type dot = file.rfind('.');
  if (dot == std::string::npos) return file + "@2x";
  return file.substr(0, dot) + "@2x" + file.substr(dot);
}

// Window backgrounds. Their corner pixels outside a 6-pixel radius hold the key colour
// RGB(255,0,255); the region of the window cuts them away.
inline constexpr const char* kTrayBox = "traybox.bmp";     // msgShow, the popup (450x122)
inline constexpr const char* kInfoBack = "info_back.bmp";  // frmInfo (500x141)
inline constexpr const char* kDownload = "download.bmp";   // frmDownTmp, frmMsgShow (500x327)
inline constexpr const char* kDownBack = "down_back.bmp";  // frmDown, frmUpdate_Detail (627x383)
inline constexpr const char* kInsBack = "ins_back.bmp";    // frmUpdating (627x383)
inline constexpr const char* kConBack = "con_back.bmp";    // frmInsCont (627x383)
inline constexpr const char* kInssBack = "inss_back.bmp";  // frmUpdate_Start, frmUpdate_End (627x383)
inline constexpr const char* kAutoBack = "auto_back.bmp";  // pellix's frmMain (500x327)
inline constexpr const char* kUserBack = "user_1.bmp";     // norrid's frmMain (627x383)

// Overlays of the skin "plus" (img_Plus, img_Left): opaque, they repeat the background
// under them and add the ornament, so they belong at exactly these places.
inline constexpr int kPlusLeft = 4;  // img_Plus of every window sits at (4,4)
inline constexpr int kPlusTop = 4;
inline constexpr const char* kInfoPlus = "info_plus.bmp";  // frmInfo img_Plus (492x30)
inline constexpr const char* kDownPlus = "down_plus.bmp";  // img_Plus of the 500x327 windows (492x107)
inline constexpr const char* kConPlus = "con_plus.bmp";    // img_Plus of the other 627x383 windows (619x107)
inline constexpr const char* kInssTop = "inss_top.bmp";    // img_Plus of frmUpdate_Start/_End (619x30)
inline constexpr const char* kInssLeft = "inss_left.bmp";  // img_Left of frmUpdate_Start/_End (178x334)
inline constexpr int kInssLeftLeft = 4;                    // img_Left sits at (4,38)
inline constexpr int kInssLeftTop = 38;

// Panels and logos inside windows.
inline constexpr const char* kNotesPanel = "s_back.bmp";    // frmUpdate_Start Image2 at (186,88) (403x206)
inline constexpr const char* kQuestionPanel = "msg_2.bmp";  // frmMsgShow Image1 at (40,190) (419x25)
inline constexpr const char* kAnswerPanel = "msg_1.bmp";    // frmMsgShow Image2 at (140,260) (218x40)
inline constexpr const char* kLogo = "fwlogo.bmp";          // img_Quelta, on white (92x91)
inline constexpr const char* kHistoryBack = "back.jpg";     // page background of frmInsCont's table (544x173)

// Tray icons (16, 22, 32, 48 pixels; the _9x set 16 and 32 in sixteen colours).
inline constexpr const char* kTrayIdle = "fw.ico";       // Image1 of frmMain: idle
inline constexpr const char* kTrayBusy = "fw1.ico";      // Image2 while a check runs
inline constexpr const char* kTrayOffline = "fw2.ico";   // Image2 when the server is unreachable
inline constexpr const char* kTrayIdle9x = "fw_9x.ico";  // the same for 98SE, 2K and NOT
inline constexpr const char* kTrayBusy9x = "fw1_9x.ico";
inline constexpr const char* kTrayOffline9x = "fw2_9x.ico";

// Image buttons: the face is the idle look, put under the button (the backgrounds are shared
// by windows with different buttons, so they carry none); the hover picture is what the
// image control shows while the mouse is over it. Transparent around the rounded edge.
inline constexpr const char* kButtonFace = "btn_face.png";  // OK/Install/Detail buttons (84x27), norrid img_d
inline constexpr const char* kButtonHover = "btn_hover.png";       // their img_i (84x27)
inline constexpr const char* kYesNoFace = "btn_yesno_face.png";    // frmMsgShow img_OK, img_NO (92x27)
inline constexpr const char* kYesNoHover = "btn_yesno_hover.png";  // frmMsgShow img_i (92x27)
inline constexpr const char* kWideFace = "btn_wide_face.png";      // img_AllSelect, img_AllCancel (134x27)
inline constexpr const char* kWideHover = "btn_wide_hover.png";    // their img_i (134x27)
inline constexpr const char* kStartFace = "btn_start_face.png";    // img_Start (123x27)
inline constexpr const char* kStartHover = "btn_start_hover.png";  // img_s (123x27)

// Close button: the idle mark is part of each background; these light it up (alpha).
inline constexpr const char* kExitOnDef = "exit_on_def.png";      // img_Exit_On, skin "def" (17x16)
inline constexpr const char* kExitOnPlus = "exit_on_plus.png";    // img_Exit_Plus, skin "plus" (17x16)
inline constexpr const char* kExitOnPopup = "exit_on_popup.png";  // msgShow Img_Exit (16x16)
inline constexpr const char* kSkinSwitch = "skin_switch.png";     // frmDown img_Skin_d (16x16)

// Marks.
inline constexpr const char* kCheckOn = "check_on.png";      // ticked box of a list row, Check1 (13x13)
inline constexpr const char* kCheckOff = "check_off.png";    // unticked box of a list row (13x13)
inline constexpr const char* kOptionOn = "option_on.png";    // norrid Image3, Image5: chosen answer (12x12)
inline constexpr const char* kOptionOff = "option_off.png";  // norrid Image1, Image4: other answer (12x12)
inline constexpr const char* kNoteHead =
    "note_head.png";  // frmUpdate_Start Image4 behind Label9 (400x16, cut or stretch)

// Hand cursor of Imgcur (32x32 with alpha); the point is the tip of the index finger.
inline constexpr const char* kHandCursor = "hand.png";
inline constexpr int kHandHotX = 10;
inline constexpr int kHandHotY = 1;

// Bar picture of Pic_PicPrg (500x9); the same along its length, so any width shows it whole.
inline constexpr const char* kProgressBar = "progress.png";

// frmUpdating's imgWait(0) to imgWait(10), shown in Image7 (357x108 each, alpha).
inline constexpr int kAnimFrameCount = 11;
inline constexpr const char* kAnimFrames[kAnimFrameCount] = {
    "anim_01.png", "anim_02.png", "anim_03.png", "anim_04.png", "anim_05.png", "anim_06.png",
    "anim_07.png", "anim_08.png", "anim_09.png", "anim_10.png", "anim_11.png"};

}  // namespace quelta::skin
