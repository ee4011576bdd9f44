// Test entry: a Qt application (offscreen unless told otherwise) around GoogleTest.
#include <QApplication>
#include <cstdlib>
#include <gmock/gmock.h>

#include "common/messages.h"

namespace {

// Every test starts in the language the programs start in, whatever the one before chose.
class Language_Reset : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { quelta::Lang_Code_Set("eng"); }
};

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleMock(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new Language_Reset);
  return RUN_ALL_TESTS();
}
