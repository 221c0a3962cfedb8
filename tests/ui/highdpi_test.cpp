// The window on a scaled screen (QT_SCALE_FACTOR, given by CTest: 1, 1.5
// or 2): it keeps its proportions, and from 1.5 on the picture buttons
// show the pictures drawn at twice their pixels.
#include "ui/highdpi.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class HighDpiTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void keepsProportions();
    void picturesAtTwiceThePixels();

private:
    qreal scale() const { return qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qgetenv("QT_SCALE_FACTOR").toDouble() : 1.0; }

    QTemporaryDir gameFolder;
    std::unique_ptr<MainWindow> window;
};

void HighDpiTest::initTestCase()
{
    Q_INIT_RESOURCE(resources);
    QVERIFY(gameFolder.isValid());
    QVERIFY(QDir::setCurrent(gameFolder.path()));
    window = std::make_unique<MainWindow>(RunConfiguration{QStringLiteral("ru")});
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void HighDpiTest::cleanupTestCase()
{
    window.reset();
}

// The same 1024 by 680 window in the program's pixels, every widget where
// it was; on the screen each is `scale` times as large.
void HighDpiTest::keepsProportions()
{
    QCOMPARE(window->size(), QSize(1024, 680));
    QCOMPARE(window->devicePixelRatioF(), scale());
    const QPixmap shot = window->grab();
    QCOMPARE(shot.devicePixelRatio(), scale());
    QCOMPARE(shot.size(), QSize(qRound(1024 * scale()), qRound(680 * scale())));
    auto* play = window->findChild<QPushButton*>(QStringLiteral("pbGameStart"));
    QCOMPARE(play->geometry(), QRect(690, 553, 292, 86));
}

// PLAY's picture is opaque and fills the button: drawn on a screen at 2,
// the button shows the @2x picture pixel for pixel, not the ordinary one
// blown up.
void HighDpiTest::picturesAtTwiceThePixels()
{
    const QImage large(QStringLiteral(":/buttons/stat-game-btn@2x"));
    const QImage small(QStringLiteral(":/buttons/stat-game-btn"));
    QCOMPARE(large.size(), small.size() * 2);
    if (scale() != 2.0)
        QSKIP("shown pixel for pixel only at scale 2");
    auto* play = window->findChild<QPushButton*>(QStringLiteral("pbGameStart"));
    const QPixmap shown = play->grab();
    QCOMPARE(shown.devicePixelRatio(), 2.0);
    const QImage shownImage = shown.toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage expected = large.convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(shownImage.size(), expected.size());
    const QImage blownUp = small.scaled(expected.size()).convertToFormat(QImage::Format_ARGB32);
    int same = 0;
    int sameAsBlownUp = 0;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            same += shownImage.pixel(x, y) == expected.pixel(x, y);
            sameAsBlownUp += shownImage.pixel(x, y) == blownUp.pixel(x, y);
        }
    }
    const int pixels = expected.width() * expected.height();
    QVERIFY2(same > pixels * 9 / 10, qPrintable(QStringLiteral("%1 of %2 pixels").arg(same).arg(pixels)));
    QVERIFY(sameAsBlownUp < same);
}

int main(int argc, char** argv)
{
    enableHighDpi();
    QApplication application(argc, argv);
    HighDpiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "highdpi_test.moc"
