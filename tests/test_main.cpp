// Test entry: the window tests need one QApplication for the whole run.
#include <gtest/gtest.h>

#ifdef ROKAN_WITH_UI
#include <QApplication>
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Child processes of death tests start afresh instead of forking a
    // process that may already run toolkit threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#ifdef ROKAN_WITH_UI
    // The window tests draw offscreen, with or without a display around.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
