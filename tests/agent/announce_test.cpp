// What a screen reader is told of the windows that come up on their own to tell or ask
// something: the role it announces them by, their name and the text it reads, all in place
// as the window shows, since a screen reader asks for them as soon as it hears of the window.
// scripts/a11y_check.sh hears the same through a real accessibility bus, in English only.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTimer>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "agent/popup.h"
#include "common/messages.h"
#include "install/frm_msg_show.h"
#include "install/frm_update_start.h"
#include "tests/agent/agent_fixture.h"

namespace quelta {
namespace {

struct Told {
  QAccessible::Role role = QAccessible::NoRole;
  std::string name, description;
};

// What assistive technology could learn of each window as it showed, by its object name.
class Told_At_Show : public QObject {
 public:
  Told_At_Show() { qApp->installEventFilter(this); }
  std::map<std::string, Told> told;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || !watched->isWidgetType() ||
        !static_cast<QWidget*>(watched)->isWindow())
      return false;
    if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(watched))
      told[watched->objectName().toStdString()] = {a->role(), a->text(QAccessible::Name).toStdString(),
                                                   a->text(QAccessible::Description).toStdString()};
    return false;
  }
};

class AnnounceTest : public test::Agent_Fixture {};

TEST_F(AnnounceTest, WindowsThatComeUpOnTheirOwnAreToldWithTheirText) {
  for (const char* lang : {"eng", "kor"}) {
    Ctx().Lang_Code_Set(lang);
    auto text = [this](Msg_Key key) { return Msg_Text(Ctx(), key); };
    struct Row {
      std::string window;
      QAccessible::Role role;
      std::string description;
      std::function<void()> come_up;  // as the agent brings it up, and away again
    };
    const std::vector<Row> rows{
        {"msgShow", QAccessible::Notification,
         text(msg::desc51) + "\r\n\r\n" + text(msg::desc52) + "\r\n" + text(msg::desc53),
         [this] {
           program->Popup_Show(Popup_Kind::Down_Start);
           delete program->Popup();
         }},
        {"msgShow", QAccessible::Notification,
         text(msg::desc54) + "\r\n\r\n" + text(msg::desc55) + "\r\n" + text(msg::desc56),
         [this] {
           program->Popup_Show(Popup_Kind::Down_End);
           delete program->Popup();
         }},
        {"frmUpdate_Start", QAccessible::AlertMessage, text(msg::desc8) + "\n" + text(msg::desc9),
         [this] {
           program->Agent_Program::Open_Install();
           Frm_Update_Start* prompt = program->Install_Window();
           ASSERT_NE(prompt, nullptr);
           prompt->Timer1().stop();
           prompt->Disc_Check();  // what the timer's tick does
           delete prompt;
         }},
        {"frmMsgShow", QAccessible::AlertMessage, "'QD-2080' " + text(msg::desc34) + "\n" + text(msg::desc33),
         [this] {
           Frm_Msg_Show question(Ctx(), Drive_Question{1, 2, "QD-2080"});
           QTimer::singleShot(0, &question, [&question] { question.No_Clicked(); });
           question.Ask();
         }},
    };
    for (const Row& row : rows) {
      Told_At_Show seen;
      row.come_up();
      ASSERT_EQ(seen.told.count(row.window), 1u) << row.window << " did not show";
      const Told& told = seen.told[row.window];
      EXPECT_EQ(told.role, row.role) << row.window;
      EXPECT_EQ(told.name, text(msg::title)) << row.window;
      EXPECT_EQ(told.description, row.description) << row.window << " " << lang;
    }
  }
}

}  // namespace
}  // namespace quelta
