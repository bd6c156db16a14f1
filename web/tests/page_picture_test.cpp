// The page's keypad picture, which page_files writes as PNG, has every pixel
// of the window's BMP.
#include <QImage>
#include <gtest/gtest.h>

TEST(KeypadPicture, ThePngHasTheBmpsPixels) {
    const QImage bmp(QString::fromUtf8(KEYPAD_BMP)), png(QString::fromUtf8(KEYPAD_PNG));
    ASSERT_FALSE(bmp.isNull());
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.convertToFormat(QImage::Format_RGB32), bmp.convertToFormat(QImage::Format_RGB32));
}
