#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Image plugins (ICO, GIF) are found through the application's library paths.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
