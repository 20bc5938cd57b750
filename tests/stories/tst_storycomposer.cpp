// The story composer as a user drives it: editing layers with mouse, wheel and keys, the text
// editor, the reader's caps, the side panel's music segment and publish button, the three
// choosers against the loopback stand-in, and the fields each frame's upload carries.

#include "devserver/devserver.h"
#include "core/sessionstore.h"
#include "services/mediapolicy.h"
#include "stories/overlay.h"
#include "stories/storycomposer.h"
#include "store/store.h"
#include "tests/stories/stories_env.h"
#include "tests/testenv.h"
#include "ui/switch.h"
#include "ui/theme.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

// Runs the composer inside one process against a loopback server. The server, the parent window,
// the signed-in session of u1 and the temporary directory are set up once and shared by the slots.
// Each slot opens its own composer on freshly written files, drives it partly with real events and
// partly by setting its fields and calling its methods, then waits for it to be destroyed. State
// put into the server or the store outlives a slot, so request counts are taken after clearing the
// log.
class TestStoryComposer : public QObject
{
    Q_OBJECT

    dev::Server *server = nullptr;
    // Carries the requests a test makes on its own behalf, to ask the service directly and compare
    // its answer with what the composer shows.
    QNetworkAccessManager net;
    // Removed with its contents when the test object goes, so the pictures and the clip need no
    // cleanup of their own.
    QTemporaryDir files;
    QWidget *window = nullptr;

    // Writes a small upright 9:16 JPEG and returns its path. The same name twice overwrites the
    // first file, so the slots use names of their own.
    QString photo(const QString &name)
    {
        const QString path = files.filePath(name);
        QImage image(90, 160, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        image.save(path, "JPEG", 90);
        return path;
    }

    // The cast is unchecked: it relies on openWith returning a StoryComposer. Callers keep the
    // result in a QPointer, because the composer is destroyed once closed and the pointer turning
    // null is how a test sees that.
    StoryComposer *compose(const QStringList &paths)
    {
        return static_cast<StoryComposer *>(StoryComposer::openWith(window, paths));
    }

    // Turns a share of the canvas into widget coordinates, the same 0 to 1 units in which layers
    // keep x and y. The rectangle is asked for on each call; with a canvas 400 wide starting at
    // 100, x = 0.5 gives 300.
    QPointF at(StoryComposer *c, double x, double y) const
    {
        const QRectF r = c->canvasRect();
        return QPointF(r.left() + r.width() * x, r.top() + r.height() * y);
    }

    // One step is an angle delta of 120, the usual notch of a mouse wheel, and negative steps turn
    // the other way. sendEvent delivers before it returns, so the result can be checked on the
    // next line.
    static void wheel(QWidget *target, const QPointF &pos, int steps, Qt::KeyboardModifiers modifiers = {})
    {
        QWheelEvent event(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, 120 * steps), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    }

    // A text layer is kind 2. The position is in canvas shares, so (0.5, 0.5) is the middle.
    static story::Layer text(const QString &value, double x, double y)
    {
        story::Layer l;
        l.kind = 2;
        l.text = value;
        l.x = x;
        l.y = y;
        l.scale = 0.06;
        return l;
    }

    QJsonValue getAs(const QString &userId, const QString &path) { return storiestest::getAs(server, net, userId, path); }
    int requestAs(const QString &userId, const QByteArray &verb, const QString &path)
    {
        return storiestest::requestAs(server, net, userId, verb, path);
    }
    // The list holds pointers to logged requests, not copies, so a test finishes with them before
    // it clears the log again.
    QList<const dev::LoggedRequest *> uploads() const { return storiestest::uploads(server); }

    // The multipart text fields of a logged upload; a field sent twice would show up once.
    static QHash<QByteArray, QByteArray> fields(const dev::LoggedRequest &r)
    {
        // A part with a file name is entered by that name instead of its bytes, which lets "file"
        // be compared with a short string.
        QHash<QByteArray, QByteArray> out;
        for (const dev::FormPart &p : storiestest::formParts(r))
            out.insert(p.name, p.fileName.isEmpty() ? p.body : p.fileName.toUtf8());
        return out;
    }

private slots:
    // The order matters: the server must listen before its address is known, and both the address
    // and the tokens must be stored before the first composer opens and starts asking the service.
    void initTestCase()
    {
        QVERIFY(files.isValid());
        server = new dev::Server(this);
        // Port 0 lets the system choose a free one, so baseUrl() is read after this call.
        QVERIFY(server->listen(0));
        QSettings().setValue(QStringLiteral("serviceUrl"), server->baseUrl());
        Theme::instance();
        // The tokens are issued for this session's own device id and saved as u1, the same user
        // the direct requests for packs and tracks are made as.
        const QJsonObject auth = server->issueTokens(QStringLiteral("u1"), SessionStore::instance().deviceId);
        SessionStore::instance().save(auth.value("accessToken").toString(), auth.value("refreshToken").toString(), QStringLiteral("u1"));
        window = new QWidget;
        window->resize(1200, 800);
        window->show();
    }

    void cleanupTestCase()
    {
        // The window has no parent and must be deleted by hand; the server is a child of the test
        // object and goes with it.
        delete window;
    }

    void layersAreHitTopmostFirstAndHeldToTheirRanges()
    {
        QPointer<StoryComposer> c = compose({photo("edit.jpg")});
        story::Layer sticker;
        sticker.kind = 0;
        sticker.url = QStringLiteral("/media/none.png");
        sticker.scale = 0.4;
        story::Layer stroke;
        stroke.kind = 1;
        stroke.points = {{0.5, 0.5}, {0.6, 0.6}};
        // List order is stacking order: text 0, sticker 1, stroke 2, all three passing through the
        // middle. The expected hit is therefore 1, neither the topmost index nor the first.
        c->frames[0].layers = {text("Низ", 0.5, 0.5), sticker, stroke};
        // The stroke on top is skipped; of the two under the pointer the later one wins.
        QCOMPARE(c->layerAt(at(c, 0.5, 0.5)), 1);
        // Near the top edge no layer lies under the pointer, and -1 stands for that.
        QCOMPARE(c->layerAt(at(c, 0.5, 0.05)), -1);

        // A press selects, a drag moves it by the pointer's way in frame units.
        QTest::mousePress(c, Qt::LeftButton, {}, at(c, 0.5, 0.5).toPoint());
        QCOMPARE(c->selected, 1);
        // The way from (0.5, 0.5) to (0.6, 0.4) is +0.1 and -0.1, so the sticker must land on
        // (0.6, 0.4). The tolerance of 0.01 absorbs the rounding of the pointer to whole pixels.
        QTest::mouseMove(c, at(c, 0.6, 0.4).toPoint());
        QTest::mouseRelease(c, Qt::LeftButton, {}, at(c, 0.6, 0.4).toPoint());
        QVERIFY(qAbs(c->frames[0].layers[1].x - 0.6) < 0.01);
        QVERIFY(qAbs(c->frames[0].layers[1].y - 0.4) < 0.01);

        // The wheel scales within the kind's range; with Shift it turns by 0.1 a step.
        wheel(c, at(c, 0.6, 0.4), 40);
        // Forty steps are meant to overshoot, and the exact comparison shows the scale stopping on
        // the limit itself. The 80 steps back then have to cross the whole range to reach the
        // minimum.
        QCOMPARE(c->frames[0].layers[1].scale, story::limits::stickerScaleMax);
        wheel(c, at(c, 0.6, 0.4), -80);
        QCOMPARE(c->frames[0].layers[1].scale, story::limits::stickerScaleMin);
        wheel(c, at(c, 0.6, 0.4), 3, Qt::ShiftModifier);
        // Three steps of 0.1 make 0.3; the small tolerance is for adding floating-point numbers.
        QVERIFY(qAbs(c->frames[0].layers[1].rotation - 0.3) < 1e-9);
        // The text is selected by hand, so that the same wheel turns now meet the range for texts
        // instead of the one for stickers.
        c->selected = 0;
        wheel(c, at(c, 0.5, 0.5), 40);
        QCOMPARE(c->frames[0].layers[0].scale, story::limits::textScaleMax);
        wheel(c, at(c, 0.5, 0.5), -80);
        QCOMPARE(c->frames[0].layers[0].scale, story::limits::textScaleMin);

        // Delete takes the selected layer; Ctrl+Z the newest stroke, whatever lies above it.
        c->frames[0].layers.append(stroke);
        // The list is now text, sticker, two-point stroke, one-point stroke, text. Delete takes
        // index 1 and leaves four; the first Ctrl+Z takes the one-point stroke at index 2, though
        // "Верх" lies above it, and leaves three. The differing point counts tell the two strokes
        // apart.
        c->frames[0].layers.last().points = {{0.1, 0.1}};
        c->frames[0].layers.append(text("Верх", 0.2, 0.2));
        c->selected = 1;
        QTest::keyClick(c, Qt::Key_Delete);
        QCOMPARE(c->frames[0].layers.size(), 4);
        // The selection is dropped together with the layer; a kept index 1 would now point at the
        // older stroke.
        QCOMPARE(c->selected, -1);
        QTest::keyClick(c, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(c->frames[0].layers.size(), 3);
        QCOMPARE(c->frames[0].layers.at(1).points.size(), 2); // the older stroke stays
        QCOMPARE(c->frames[0].layers.at(2).text, QStringLiteral("Верх"));
        QTest::keyClick(c, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(c, Qt::Key_Z, Qt::ControlModifier); // no stroke left: nothing more goes
        QCOMPARE(c->frames[0].layers.size(), 2);
        // With no text editor open, Esc closes the composer itself. Destruction may come a little
        // later, hence the waiting check.
        QTest::keyClick(c, Qt::Key_Escape);
        QTRY_VERIFY(!c);
    }

    void theTextEditorTrimsDiscardsAndTakesTheSwatch()
    {
        QPointer<StoryComposer> c = compose({photo("texts.jpg")});
        c->addText();
        // The pointer is tested before the visibility, so a missing editor fails the check instead
        // of crashing it.
        QVERIFY(c->textEdit && c->textEdit->isVisible());
        QTest::keyClicks(c->textEdit, QStringLiteral("  Hello  "));
        // Ctrl+Return commits the text; the Done button further down is the other way to the same
        // result.
        QTest::keyClick(c->textEdit, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(!c->textEdit->isVisible());
        QCOMPARE(c->frames[0].layers.size(), 1);
        QCOMPARE(c->frames[0].layers[0].text, QStringLiteral("Hello"));
        // The stroke red of a fresh composer gives white texts; a picked colour is taken as it is.
        QCOMPARE(c->frames[0].layers[0].color, QColor(Qt::white));
        // A newly committed text becomes the selected layer, which is what lets the swatch below
        // recolour it without a click.
        QCOMPARE(c->selected, 0);
        c->applySwatch(QColor(0x0A84FF)); // recolours the selected text
        QCOMPARE(c->frames[0].layers[0].color, QColor(0x0A84FF));
        // No colour is picked between the two texts: the swatch applied to "Hello" also stays as
        // the colour for the next new one.
        c->addText();
        QTest::keyClicks(c->textEdit, QStringLiteral("Blue"));
        QTest::mouseClick(c->doneButton, Qt::LeftButton);
        QCOMPARE(c->frames[0].layers.size(), 2);
        QCOMPARE(c->frames[0].layers[1].color, QColor(0x0A84FF));

        // Esc leaves everything as it was: no new layer, no changed text.
        c->addText();
        QTest::keyClicks(c->textEdit, QStringLiteral("Extra"));
        // Esc goes to the editor here and must end just the editing; the check that c is still set
        // shows the composer did not close along with it.
        QTest::keyClick(c->textEdit, Qt::Key_Escape);
        QCOMPARE(c->frames[0].layers.size(), 2);
        QVERIFY(c);
        c->editText(0);
        QCOMPARE(c->textEdit->toPlainText(), QStringLiteral("Hello"));
        c->textEdit->setPlainText(QStringLiteral("Пока"));
        QTest::keyClick(c->textEdit, Qt::Key_Escape);
        QCOMPARE(c->frames[0].layers[0].text, QStringLiteral("Hello"));

        // A double click opens the text under the pointer; emptied, the layer goes.
        c->frames[0].layers[1].y = 0.2;
        const QPointF on = at(c, c->frames[0].layers[0].x, c->frames[0].layers[0].y);
        // Sent as a bare double-click event, with no press before it, so opening the editor cannot
        // depend on an earlier selection or drag.
        QMouseEvent twice(QEvent::MouseButtonDblClick, on, c->mapToGlobal(on), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(c, &twice);
        QVERIFY(c->textEdit->isVisible());
        QCOMPARE(c->editing, 0);
        // Blanks are trimmed to nothing, and committing an empty text removes the layer being
        // edited. "Blue" then moves from index 1 to 0.
        c->textEdit->setPlainText(QStringLiteral("   "));
        c->commitText(true);
        QCOMPARE(c->frames[0].layers.size(), 1);
        QCOMPARE(c->frames[0].layers[0].text, QStringLiteral("Blue"));
        c->close();
        QTRY_VERIFY(!c);
    }

    void whatIsComposedIsWhatViewersGet()
    {
        // Drawn, typed and stuck until the reader's caps: the frame's document then reads back
        // as the same layers, so nothing a viewer sees is cut short.
        QPointer<StoryComposer> c = compose({photo("caps.jpg")});
        c->drawButton->setChecked(true);
        // Six strokes of 2100 moves offer about 12,600 points in all, enough to run into the cap
        // on the total.
        for (int s = 0; s < 6; ++s) {
            QTest::mousePress(c, Qt::LeftButton, {}, at(c, 0.1, 0.1).toPoint());
            // x switches between 0.1 and 0.104 while y creeps from 0.1 to just under 0.4.
            // Neighbouring points always differ, yet the stroke stays short, so the cap on points
            // is met and not the one on length.
            for (int i = 0; i < 2100; ++i) // small zigzags: many points, short length
                QTest::mouseMove(c, at(c, 0.1 + 0.004 * (i % 2), 0.1 + 0.3 * i / 2100.0).toPoint());
            QTest::mouseRelease(c, Qt::LeftButton, {}, at(c, 0.1, 0.4).toPoint());
        }
        // A reference to the live list, not a copy: it is read to the end before the layers are
        // cleared for the next part.
        const QList<story::Layer> &drawn = c->frames[0].layers;
        qsizetype points = 0;
        for (const story::Layer &l : drawn) {
            QVERIFY(l.points.size() <= story::limits::maxPointsPerStroke);
            points += l.points.size();
        }
        QVERIFY2(points <= story::limits::maxPoints, qPrintable(QString::number(points)));
        // The lower bound matters as much as the upper one: without it, a composer that dropped
        // far too many points would pass too.
        QVERIFY(points > story::limits::maxPoints - 10);
        // The document read back and written again is the same document: the reader cut nothing.
        const auto intact = [](const QList<story::Layer> &layers) {
            // Writes the layers, parses the result and writes it again. Equal layer counts show
            // that no layer was dropped, and equal text shows that nothing inside one was
            // shortened or clamped, without comparing layers field by field.
            const QString json = story::overlayJson(layers, {}, false);
            const story::Overlay back = story::parseOverlay(json);
            return back.layers.size() == layers.size() && story::overlayJson(back.layers, {}, false) == json;
        };
        QVERIFY(intact(drawn));

        // Long strokes: the summed length stops where the reader's does.
        c->frames[0].layers.clear();
        // The opposite case, few points and much length. The first move stays where the press was;
        // the other 39 each cross 0.9 of the width, which makes about 35 canvas widths a stroke.
        for (int s = 0; s < 3; ++s) {
            QTest::mousePress(c, Qt::LeftButton, {}, at(c, 0.05, 0.5).toPoint());
            for (int i = 0; i < 40; ++i)
                QTest::mouseMove(c, at(c, i % 2 ? 0.95 : 0.05, 0.5).toPoint());
            QTest::mouseRelease(c, Qt::LeftButton, {}, at(c, 0.05, 0.5).toPoint());
        }
        // At least two strokes must be there, so that the round trip below tests a sum over
        // several strokes and not a single one.
        QVERIFY(c->frames[0].layers.size() >= 2);
        QVERIFY(intact(c->frames[0].layers));
        c->drawButton->setChecked(false);

        // Texts: 500 a piece, 1000 in all.
        c->frames[0].layers.clear();
        // Each round offers 600 characters. The first two texts are cut to 500 and fill the 1000;
        // the third finds no room left and adds no layer, so two remain.
        for (int t = 0; t < 3; ++t) {
            c->addText();
            c->textEdit->setPlainText(QString(600, QChar(u'а' + t)));
            c->commitText(true);
        }
        QCOMPARE(c->frames[0].layers.size(), 2);
        QCOMPARE(c->frames[0].layers[0].text.size(), story::limits::maxTextLength);
        QCOMPARE(c->frames[0].layers[1].text.size(), story::limits::maxTextTotal - story::limits::maxTextLength);
        // Shortening one text makes room for another.
        c->editText(0);
        // The new text has 6 letters, so 6 + 500 are in use and 494 are free. The next text of 600
        // characters is cut to those 494, below the cap for a single text.
        c->textEdit->setPlainText(QStringLiteral("короче"));
        c->commitText(true);
        c->addText();
        c->textEdit->setPlainText(QString(600, QChar(u'я')));
        c->commitText(true);
        QCOMPARE(c->frames[0].layers.size(), 3);
        QCOMPARE(c->frames[0].layers[2].text.size(), story::limits::maxTextTotal - 6 - story::limits::maxTextLength);
        QVERIFY(intact(c->frames[0].layers));

        // Layers: no more than the reader keeps.
        c->frames[0].layers.clear();
        // Short numbers keep the summed text small, so the count of layers is what stops the last
        // five.
        for (int t = 0; t < story::limits::maxLayers + 5; ++t) {
            c->addText();
            c->textEdit->setPlainText(QStringLiteral("%1").arg(t));
            c->commitText(true);
        }
        QCOMPARE(c->frames[0].layers.size(), story::limits::maxLayers);
        // Strokes count as layers too: with the list full, a press in drawing mode must add none.
        c->drawButton->setChecked(true);
        QTest::mousePress(c, Qt::LeftButton, {}, at(c, 0.3, 0.3).toPoint());
        QTest::mouseRelease(c, Qt::LeftButton, {}, at(c, 0.3, 0.3).toPoint());
        QCOMPARE(c->frames[0].layers.size(), story::limits::maxLayers);
        QVERIFY(intact(c->frames[0].layers));
        c->close();
        QTRY_VERIFY(!c);
    }

    void theSidePanelFollowsTheStory()
    {
        QPointer<StoryComposer> c = compose({photo("side1.jpg")});
        QVERIFY(c->publishButton->isEnabled());
        QCOMPARE(c->publishButton->text(), QStringLiteral("Опубликовать"));
        // isHidden() reads the widget's own flag, whereas isVisible() would also be false when
        // just a parent is not shown.
        QVERIFY(c->musicSlider->isHidden());
        QVERIFY(c->musicRange->isHidden());

        // A 60 s track under one 5 s photo: the segment may start anywhere up to 55 s.
        c->musicId = QStringLiteral("t1");
        c->musicTitle = QStringLiteral("Песня");
        c->musicDurationMs = 60000;
        // Set past the end of the allowed range on purpose: 60000 - 5000 leaves 55000 as the
        // latest start, and refreshSide() has to pull 59000 back to it.
        c->musicStartMs = 59000;
        c->refreshSide();
        QCOMPARE(c->musicSlider->maximum(), 55000);
        QCOMPARE(c->musicStartMs, 55000);
        QVERIFY(!c->musicSlider->isHidden());
        QCOMPARE(c->musicRange->text(), QStringLiteral("Отрезок 0:55 – 1:00 из 1:00"));
        QCOMPARE(c->musicButton->text(), QStringLiteral("Другой трек"));
        // The story grows to 15 s: the start moves back so the segment still fits.
        c->addFiles({photo("side2.jpg"), photo("side3.jpg")});
        // Three photos of 5 s make 15 s, and 60000 - 15000 = 45000. No refreshSide() is called
        // here, so adding files must bring the panel up to date by itself.
        QCOMPARE(c->musicSlider->maximum(), 45000);
        QCOMPARE(c->musicStartMs, 45000);
        QCOMPARE(c->publishButton->text(), QStringLiteral("Опубликовать (3)"));
        // A track no longer than the story has no segment to choose.
        c->musicDurationMs = 15000;
        c->refreshSide();
        QCOMPARE(c->musicStartMs, 0);
        QVERIFY(c->musicSlider->isHidden());
        QVERIFY(!c->musicRange->isHidden());
        c->musicRemove->click();
        QVERIFY(c->musicId.isEmpty());
        QVERIFY(c->musicRange->isHidden());
        QCOMPARE(c->musicButton->text(), QStringLiteral("Выбрать трек"));

        // Strength and beat only with an effect, for the frame shown.
        QVERIFY(c->strengthSlider->isHidden());
        QVERIFY(c->beatRow->isHidden());
        // The effect is found by its stored value, not by its row, so reordering the box does not
        // change what is tested.
        c->effectBox->setCurrentIndex(c->effectBox->findData(2));
        QCOMPARE(c->frames[0].effect.kind, 2);
        QVERIFY(!c->strengthSlider->isHidden());
        QVERIFY(!c->beatRow->isHidden());
        // The effect belongs to a frame. Showing the second one, which has none, hides the
        // controls again although the first keeps its own.
        QTest::mouseClick(c, Qt::LeftButton, {}, c->thumbRect(1).center().toPoint());
        QCOMPARE(c->current, 1);
        QVERIFY(c->strengthSlider->isHidden());

        // Audience: the people button shows only for a chosen audience, with the count.
        QVERIFY(c->peopleButton->isHidden());
        c->audienceBox->setCurrentIndex(2);
        QVERIFY(!c->peopleButton->isHidden());
        QCOMPARE(c->peopleButton->text(), QStringLiteral("Выбрать людей"));
        // Set directly and not through the chooser, so the count on the button needs the explicit
        // refresh.
        c->audienceIds = {QStringLiteral("u2"), QStringLiteral("u3")};
        c->refreshSide();
        QCOMPARE(c->peopleButton->text(), QStringLiteral("Выбрано: 2"));
        c->audienceBox->setCurrentIndex(0);

        // Publishing disables the button; a composer without frames has nothing to publish.
        c->publishing = true;
        c->refreshSide();
        QVERIFY(!c->publishButton->isEnabled());
        c->publishing = false;
        // Goes from the last tile to the first, so the indices still to come stay valid. The click
        // lands 11 pixels in from the tile's top right corner, the spot that removes the frame.
        for (int i = 2; i >= 0; --i) {
            const QRectF tile = c->thumbRect(i);
            QTest::mouseClick(c, Qt::LeftButton, {}, QPointF(tile.right() - 11, tile.top() + 11).toPoint());
        }
        QVERIFY(c->frames.isEmpty());
        QCOMPARE(c->current, -1);
        QVERIFY(!c->publishButton->isEnabled());
        QCOMPARE(c->publishButton->text(), QStringLiteral("Опубликовать"));
        c->close();
        QTRY_VERIFY(!c);
    }

    void theTrackChooserSearchesAsTyped()
    {
        QPointer<StoryComposer> c = compose({photo("music.jpg")});
        server->clearRequestLog();
        c->pickMusic();
        // The composer has a list widget while a chooser is open; after a choice, its absence is
        // how the end of the chooser is seen.
        auto *list = c->findChild<QListWidget *>();
        QVERIFY(list);
        QTRY_VERIFY_WITH_TIMEOUT(list->count() > 0, 5000);
        QCOMPARE(server->requestCount("GET", "/api/stories/music"), 1);
        QVERIFY(server->requestLog().last().query.isEmpty()); // no "?q=" for an empty search
        // findChildren() walks the whole composer and not just the chooser, so the search field is
        // told apart by its placeholder.
        QLineEdit *search = nullptr;
        for (QLineEdit *edit : c->findChildren<QLineEdit *>())
            if (edit->placeholderText() == QStringLiteral("Поиск"))
                search = edit;
        QTest::keyClicks(search, QStringLiteral("  "));
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("GET", "/api/stories/music"), 2, 5000);
        QVERIFY(server->requestLog().last().query.isEmpty()); // blanks are no search either
        // Set in one go instead of typed, so a single request carries the complete text.
        search->setText(QStringLiteral("рок & ролл"));
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("GET", "/api/stories/music"), 3, 5000);
        // One "q" holding all of it: the "&" and the blank are encoded, not taken as separators.
        const QUrlQuery query(server->requestLog().last().query);
        // An unencoded "&" would split the query in two and leave "рок" alone under "q"; a single
        // item rules that out.
        QCOMPARE(query.queryItems().size(), 1);
        QCOMPARE(query.queryItemValue("q", QUrl::FullyDecoded), QStringLiteral("рок & ролл"));
        QTRY_COMPARE_WITH_TIMEOUT(list->count(), 1, 5000);
        QCOMPARE(list->item(0)->text(), QStringLiteral("Ничего не нашлось"));
        emit list->itemClicked(list->item(0)); // the notice is no track
        QVERIFY(c->musicId.isEmpty());

        search->setText(QString());
        // A row count above 0 is already met by the notice still on show. Waiting for a row that
        // carries an id makes sure the new answer has arrived.
        QTRY_VERIFY_WITH_TIMEOUT(list->count() > 0 && list->item(0)->data(Qt::UserRole).isValid(), 5000);
        const QJsonObject first = getAs("u1", "/stories/music").toArray().first().toObject();
        QCOMPARE(list->item(0)->data(Qt::UserRole).toString(), first.value("id").toString());
        // Any start other than 0 will do: it makes visible that choosing a track resets the
        // segment to the beginning.
        c->musicStartMs = 1234;
        emit list->itemClicked(list->item(0));
        QCOMPARE(c->musicId, first.value("id").toString());
        QCOMPARE(c->musicTitle, first.value("title").toString());
        QCOMPARE(c->musicDurationMs, first.value("durationMs").toInt());
        QCOMPARE(c->musicStartMs, 0);
        QTRY_VERIFY(!c->findChild<QListWidget *>());
        c->close();
        QTRY_VERIFY(!c);
    }

    void theStickerChooserOffersOnlyPacksInThePanel()
    {
        // One pack taken out of the panel, so there is one to leave out whatever the demo holds.
        const QJsonArray all = getAs("u1", "/stickers?emoji=false").toArray();
        // Two packs are needed so that one can be taken out and another is still left to offer.
        QVERIFY(all.size() >= 2);
        // The change stays on the server for the rest of the run; the slots after this one do not
        // read the sticker packs.
        QCOMPARE(requestAs("u1", "DELETE", "/stickers/packs/" + all.last().toObject().value("id").toString() + "/add"), 200);
        QPointer<StoryComposer> c = compose({photo("stickers.jpg")});
        // The service's own answer: which stickers may be offered.
        QStringList offered;
        int locked = 0, hidden = 0;
        const QJsonArray packs = getAs("u1", "/stickers?emoji=false").toArray();
        for (const QJsonValue &pv : packs) {
            const QJsonObject pack = pv.toObject();
            // A pack without "inPanel" counts as being in the panel; a false value, or anything
            // else that is not true, leaves it out. A locked pack is left out in either case.
            const bool usable = !pack.value("locked").toBool() && (!pack.contains("inPanel") || pack.value("inPanel") == QJsonValue(true));
            locked += pack.value("locked").toBool();
            hidden += pack.value("inPanel") == QJsonValue(false);
            if (usable)
                for (const QJsonValue &sv : pack.value("stickers").toArray())
                    offered << sv.toObject().value("imageUrl").toString();
        }
        QVERIFY2(locked > 0 || hidden > 0, "the demo has no pack to leave out");
        // Drawing is switched on first so that the check at the end can see the sticker choice
        // switching it off; otherwise the next press would draw instead of moving the sticker.
        c->drawButton->setChecked(true);
        c->pickSticker();
        auto *list = c->findChild<QListWidget *>();
        QVERIFY(list);
        // The rows must match the expected stickers in number and, in the loop below, in order,
        // pack by pack as the service lists them.
        QTRY_COMPARE_WITH_TIMEOUT(list->count(), int(offered.size()), 5000);
        for (int i = 0; i < list->count(); ++i)
            QCOMPARE(list->item(i)->data(Qt::UserRole).toString(), offered.at(i));
        emit list->itemClicked(list->item(0));
        QCOMPARE(c->frames[0].layers.size(), 1);
        QCOMPARE(c->frames[0].layers[0].kind, 0);
        QCOMPARE(c->frames[0].layers[0].url, offered.first());
        QCOMPARE(c->frames[0].layers[0].scale, 0.35);
        QCOMPARE(c->selected, 0);
        QVERIFY(!c->drawButton->isChecked());
        c->close();
        QTRY_VERIFY(!c);
    }

    void theAudienceChooserListsPeopleByTheirNames()
    {
        Store *store = Store::instance();
        // The store is shared by the whole process, so its names and chats are copied here and put
        // back at the end of the slot.
        const QHash<QString, QString> names = store->contactNames;
        const QList<Chat> chats = store->chats;
        const QString me = store->myId();
        // One entry renames a peer, the other names the user himself: being among the contacts
        // must not get one's own id offered.
        store->contactNames = {{QStringLiteral("p2"), QStringLiteral("Борис (мой)")}, {me, QStringLiteral("Я сам")}};
        // Builds a direct chat with its peer as a member, since the peer's name and bot flag sit
        // on the person and not on the chat.
        const auto direct = [](const QString &peer, const QString &name, bool bot) {
            Chat c;
            c.id = QStringLiteral("d-") + peer;
            c.type = QStringLiteral("Direct");
            c.peerId = peer;
            Person p;
            p.id = peer;
            p.displayName = name;
            p.isBot = bot;
            c.members.insert(peer, p);
            c.name = name;
            return c;
        };
        // Deliberately out of order, with a bot among them. p1 and p3 have no saved contact name
        // and appear under their display names.
        store->chats = {direct(QStringLiteral("p1"), QStringLiteral("Яна"), false), direct(QStringLiteral("p2"), QStringLiteral("Боря"), false),
                        direct(QStringLiteral("bot1"), QStringLiteral("Помощник"), true), direct(QStringLiteral("p3"), QStringLiteral("Анна"), false)};
        QPointer<StoryComposer> c = compose({photo("audience.jpg")});
        c->audienceBox->setCurrentIndex(2);
        c->pickAudience();
        auto *list = c->findChild<QListWidget *>();
        QVERIFY(list);
        QStringList shown;
        for (int i = 0; i < list->count(); ++i)
            shown << list->item(i)->text();
        // The saved contact name wins; bots and oneself are not offered; sorted by name.
        QCOMPARE(shown, (QStringList{QStringLiteral("Анна"), QStringLiteral("Борис (мой)"), QStringLiteral("Яна")}));
        // Row 1 is p2 after sorting. The signal is emitted by hand, so the check mark has to be
        // set by the composer's handler; a second click on the same row takes the person out
        // again.
        emit list->itemClicked(list->item(1));
        QCOMPARE(c->audienceIds, QSet<QString>{QStringLiteral("p2")});
        QCOMPARE(list->item(1)->checkState(), Qt::Checked);
        QCOMPARE(c->peopleButton->text(), QStringLiteral("Выбрано: 1"));
        emit list->itemClicked(list->item(1));
        QVERIFY(c->audienceIds.isEmpty());
        c->close();
        QTRY_VERIFY(!c);
        store->contactNames = names;
        store->chats = chats;
    }

    void eachFrameCarriesItsOwnFields()
    {
        const QJsonObject track = getAs("u1", "/stories/music").toArray().first().toObject();
        server->clearRequestLog();
        QPointer<StoryComposer> c = compose({photo("m1.jpg"), photo("m2.jpg"), photo("m3.jpg")});
        c->musicId = track.value("id").toString();
        // Far longer than the story, so the start of 12000 is not pulled back: 600000 - 15000
        // leaves room up to 585000.
        c->musicDurationMs = 600000;
        c->musicStartMs = 12000;
        c->audienceIds = {QStringLiteral("u3")}; // kept, but "everyone" sends no list
        c->caption->setText(QStringLiteral("   "));
        // Only the middle frame is set to fit. Without any layers, this alone is what makes its
        // upload carry "overlaysJson".
        c->frames[1].fit = true;
        c->publish();
        // The composer closes itself once publishing is done, so its end also means that the
        // uploads are in the log.
        QTRY_VERIFY_WITH_TIMEOUT(!c, 10000);
        const auto sent = uploads();
        QCOMPARE(sent.size(), 3);
        // The music runs on across frames: each starts where the one before it ended, 12000 + 5000
        // for every photo before it.
        const QList<QByteArray> starts{"12000", "17000", "22000"};
        for (int i = 0; i < 3; ++i) {
            const auto f = fields(*sent.at(i));
            QCOMPARE(f.value("duration"), QByteArray("5"));
            QCOMPARE(f.value("audience"), QByteArray("0"));
            QCOMPARE(f.value("allowDownload"), QByteArray("true"));
            QCOMPARE(f.value("musicTrackId"), track.value("id").toString().toUtf8());
            QCOMPARE(f.value("musicStartMs"), starts.at(i));
            QVERIFY(!f.contains("audienceUserIds"));
            QVERIFY(!f.contains("text"));
            QCOMPARE(f.contains("overlaysJson"), i == 1);
            QCOMPARE(f.value("file"), QByteArray("story.jpg"));
        }

        // Chosen people and a caption; a short video sends its length rounded down, at least 1.
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
            QSKIP("ffmpeg is not installed");
        const QString clip = files.filePath("short.mp4");
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=64x112:r=10:d=0.4", "-c:v",
                                "libx264", "-pix_fmt", "yuv420p", clip});
        QVERIFY(ffmpeg.waitForFinished(60000));
        server->clearRequestLog();
        c = compose({clip});
        // The length of a video is measured after the composer opens, so publishing waits for it;
        // an unmeasured one would count as 5 s.
        QTRY_VERIFY_WITH_TIMEOUT(c->frames[0].durationMs > 0, 10000);
        c->audienceBox->setCurrentIndex(1);
        c->audienceIds = {QStringLiteral("u3"), QStringLiteral("u4")};
        c->caption->setText(QStringLiteral("  Море  "));
        c->allowSave->setChecked(false);
        c->publish();
        QTRY_VERIFY_WITH_TIMEOUT(!c, 10000);
        QCOMPARE(uploads().size(), 1);
        const auto f = fields(*uploads().first());
        QCOMPARE(f.value("duration"), QByteArray("1"));
        QCOMPARE(f.value("audience"), QByteArray("1"));
        QCOMPARE(f.value("allowDownload"), QByteArray("false"));
        QCOMPARE(f.value("text"), QStringLiteral("Море").toUtf8());
        // The ids are kept in a set, which has no fixed order, so they are sorted before
        // comparing.
        QStringList ids = QString::fromUtf8(f.value("audienceUserIds")).split(',');
        ids.sort();
        QCOMPARE(ids, (QStringList{"u3", "u4"}));
        // The track of the composer before is not carried over to a new one.
        QVERIFY(!f.contains("musicTrackId"));
        QVERIFY(!f.contains("overlaysJson"));
    }

    void videoLengthsAreBoundedByTheLimit()
    {
        QPointer<StoryComposer> c = compose({photo("len.jpg")});
        c->videoSecondsMax = 30; // whatever the limits reply will say: it is not read before the checks end
        StoryComposer::Frame video;
        video.isVideo = true;
        // Pairs of measured and expected milliseconds: an unknown length counts as 5 s, 400 is
        // raised to one second, 12345 is kept as it is, and 45000 is cut to 30 * 1000.
        const QList<QPair<qint64, int>> cases{{0, 5000}, {400, 1000}, {12345, 12345}, {45000, 30000}};
        for (const auto &[measured, expected] : cases) {
            video.durationMs = measured;
            QCOMPARE(c->frameDuration(video), expected);
        }
        // With a limit of 0 the upper bound wins over the minimum of one second, so 400 gives 0
        // and not 1000.
        c->videoSecondsMax = 0;
        video.durationMs = 400;
        QCOMPARE(c->frameDuration(video), 0);
        c->close();
        QTRY_VERIFY(!c);
    }

    void pickedFilesArePlayableOnlyWhileTheirComposerIsOpen()
    {
        const QString picked = photo("trusted.jpg");
        const QUrl url = QUrl::fromLocalFile(picked);
        // The starting point: a local file is refused until a composer has picked it, so the file
        // needs a name no other slot opens.
        QVERIFY(!isFetchableMedia(url));
        QPointer<StoryComposer> one = compose({picked});
        // The same file in two composers at once: closing the first must not take the permission
        // away from the second.
        QPointer<StoryComposer> two = compose({picked});
        QVERIFY(isFetchableMedia(url));
        one->close();
        // The permission is checked after the composer is really gone, not right after close(), so
        // its cleanup has already run.
        QTRY_VERIFY(!one);
        QVERIFY(isFetchableMedia(url)); // the other composer still holds it
        two->close();
        QTRY_VERIFY(!two);
        QVERIFY(!isFetchableMedia(url));
    }
};

VORN_TEST_MAIN(TestStoryComposer, QApplication, QStringLiteral("VornArdis"))
#include "tst_storycomposer.moc"
