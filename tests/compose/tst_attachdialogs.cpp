// The attach dialogs against the stand-in over loopback: the shared card's size, the poll form's
// validation and the request it sends, gifts given for coins and refused with "no_coins", the
// custom picture upload (its file name made safe, nothing left behind when the card closes
// mid-upload), and the contact picker's list and the card it sends.
#include "compose/attach.h"
#include "compose/attachcard.h"
#include "compose/giftgrid.h"
#include "core/api.h"
#include "core/clock.h"
#include "core/serviceaddress.h"
#include "devserver/chats.h"
#include "devserver/coins.h"
#include "core/navigator.h"
#include "platform/network.h"
#include "store/store.h"
#include "tests/messages/messages_env.h"
#include "tests/testenv.h"
#include "ui/questioncard.h"
#include "ui/switch.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace messagestest;

namespace {

const QString Me = QStringLiteral("u1");

// Answers the question card open over the window; text gets "title|text". False when none is.
bool pressButton(QWidget *window, QuestionCard::Answer which, QString *text = nullptr)
{
    // findChildren searches the whole tree under the window, and a card that is already hidden can
    // still be in it. Skipping hidden ones keeps an answered question from being answered a second
    // time.
    for (QuestionCard *card : window->findChildren<QuestionCard *>()) {
        if (card->isHidden())
            continue;
        // The texts are copied before answer() runs, so they don't depend on what the answer does
        // to the card.
        if (text)
            *text = card->titleText() + QLatin1Char('|') + card->bodyText();
        // Answers the first visible card and stops there, so a test that opens one question after
        // another calls this once for each.
        card->answer(which);
        return true;
    }
    return false;
}

// The classes here have no meta-object of their own, so findChild cannot tell them apart.
template<class T>
T *childOf(QObject *parent)
{
    // Walks all descendants as plain QObjects and lets dynamic_cast do the telling apart. The
    // first match wins, so the parent should hold one T; a null parent crashes, which is why
    // callers look up the dialog first.
    for (QObject *o : parent->findChildren<QObject *>())
        if (auto *t = dynamic_cast<T *>(o))
            return t;
    return nullptr;
}

// Finds a card by its object name, since the window can hold several at once. A card that was
// closed but not yet deleted is still found here, so tests that reopen a dialog first wait for the
// old one to be gone. Null means that no such card opened.
template<class T>
T *cardNamed(QWidget *window, const QString &name)
{
    for (T *c : window->findChildren<T *>())
        if (c->objectName() == name)
            return c;
    return nullptr;
}

} // namespace

class TestAttachDialogs : public QObject
{
    Q_OBJECT

    std::unique_ptr<dev::Server> server;
    // Parent of nearly every dialog here. Being declared after the server, it is destroyed before
    // it, so dialogs still open go while the server exists.
    std::unique_ptr<QWidget> window;
    QString group;  // a group the user may write polls into
    QString direct; // the direct chat with u2

    // Body of the newest request to this path. The log also holds requests of earlier tests, hence
    // the search from the end; the result is empty when the path was never asked.
    QByteArray lastBody(const QString &path)
    {
        const auto &log = server->requestLog();
        // The index is signed on purpose: with an empty log it starts at -1 and the loop doesn't
        // run.
        for (qsizetype i = log.size() - 1; i >= 0; --i)
            if (log.at(i).path == path)
                return log.at(i).body;
        return {};
    }
    // Counts over the whole run, not the current test. To prove that nothing was sent, take the
    // number before and compare it after.
    int countOf(const QString &path)
    {
        int n = 0;
        for (const auto &r : server->requestLog())
            n += r.path == path;
        return n;
    }
    // Reads the room held by the server rather than the client's store, so a match proves that the
    // message really arrived. An unknown room and a room without messages both give an empty
    // string.
    QString lastContent(const QString &roomId)
    {
        dev::ChatRoom *room = dev::Chats::of(*server).room(roomId);
        return room && !room->messages.isEmpty() ? room->messages.last().content : QString();
    }
    void closeCards()
    {
        // The loop runs over a list already gathered, so a card that leaves the tree while closing
        // doesn't disturb it.
        for (ModalCard *c : window->findChildren<ModalCard *>())
            c->close();
        // Closed cards are deleted later, from the event loop; the short wait gives them time to
        // go before the next test looks cards up by name.
        pump(20);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the server, the store and the widgets are touched, so that texts depending on
        // the locale don't vary with the machine's settings.
        QLocale::setDefault(QLocale(QLocale::Russian));
        server = std::make_unique<dev::Server>();
        QVERIFY(server->listen(0));
        signIn(*server, Me);
        QVERIFY(loadChats());
        // The chat ids are taken from the loaded list instead of being written down here; just the
        // peer, u2, is fixed.
        for (const Chat &c : Store::instance()->chats) {
            if (c.isDirect() && c.peerId == QLatin1String("u2"))
                direct = c.id;
            // The isEmpty() test keeps the first group that fits; later ones are passed over.
            if (c.isGroup() && group.isEmpty()) {
                dev::ChatRoom *room = dev::Chats::of(*server).room(c.id);
                // An empty refusal means that the user may write. Asking the server's own rule
                // keeps the poll tests from picking a group where a refused poll would look like a
                // broken form.
                if (room && dev::Chats::of(*server).refusalToWrite(*room, Me).isEmpty())
                    group = c.id;
            }
        }
        // When a check fails in initTestCase, Qt Test runs none of the tests, so they can rely on
        // both ids being set.
        QVERIFY(!direct.isEmpty());
        QVERIFY(!group.isEmpty());
        window = std::make_unique<QWidget>();
        // High enough for a 640 px card to open uncapped, as the "1000 high" row of the card test
        // shows.
        window->resize(900, 1000);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // Qt Test calls this after each test, also after one that failed halfway, so a card left open
    // can't be mistaken for the next test's dialog.
    void cleanup()
    {
        closeCards();
    }

    // ---- the card

    void theCardHeightIsCappedByTheWindowItOpenedIn_data()
    {
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<QSize>("cardSize");
        // The card asks for 460×640. A window 600 high leaves it 540, 60 px less than the window;
        // at 1000 high it gets the full 640.
        QTest::newRow("600 high") << QSize(900, 600) << QSize(460, 540);
        QTest::newRow("1000 high") << QSize(900, 1000) << QSize(460, 640);
        // Width is capped too: a 400 px window gives 376, which leaves 12 px on either side once
        // the card is centred.
        QTest::newRow("narrow") << QSize(400, 1000) << QSize(376, 640);
    }
    void theCardHeightIsCappedByTheWindowItOpenedIn()
    {
        QFETCH(QSize, windowSize);
        QFETCH(QSize, cardSize);
        // A window of its own, because the test resizes it; the shared one must keep its size for
        // the other tests.
        QWidget w;
        w.resize(windowSize);
        w.show();
        auto *card = attach::Card::make(&w, QStringLiteral("Подарок"), QSize(460, 640));
        QCOMPARE(card->card->size(), cardSize);
        QCOMPARE(card->card->geometry().center().x(), w.rect().center().x());
        // Growing the window to 1400 would leave room for all 640 px, yet the "600 high" card has
        // to stay at 540: the cap is worked out on opening and not again on a resize.
        w.resize(windowSize.width(), 1400);
        QCOMPARE(card->card->height(), cardSize.height()); // the cap stays
        QVERIFY(card->findChild<QLabel *>(QStringLiteral("title")));
        // QPointer turns null when the card is deleted, so the check below proves that closing
        // frees the card and doesn't merely hide it.
        QPointer<attach::Card> guard(card);
        card->findChild<QPushButton *>(QStringLiteral("close"))->click();
        QTRY_VERIFY(!guard);
    }

    // ---- polls

    void thePollFormValidatesAndSendsWhatTheSwitchesSay_data()
    {
        // An error row expects no request, hence its empty body. A correctField of -1 leaves the
        // choice of the right answer alone. Names in toggle are flipped from their default, so
        // "revote" turns revoting off.
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("toggle"); // switch names to flip
        QTest::addColumn<int>("correctField");   // quiz: the option field chosen as correct
        QTest::addColumn<QString>("error");
        QTest::addColumn<QByteArray>("body");
        // Two spaces count as no question: the text is trimmed before it is checked. The next row
        // shows the same for options, where "A" and two spaces make one option.
        QTest::newRow("no question") << "  " << QStringList{"A", "B"} << QStringList() << -1
                                     << QStringLiteral("Напишите вопрос") << QByteArray();
        QTest::newRow("one option") << "Q" << QStringList{"A", "  "} << QStringList() << -1
                                    << QStringLiteral("Нужно хотя бы два варианта") << QByteArray();
        // With nothing flipped, the body has no allowRevote, hideResults or quiz keys at all; they
        // appear when a switch moves away from its default. The keys are in alphabetical order
        // because QJsonObject keeps them sorted.
        QTest::newRow("defaults") << " Q " << QStringList{"A", "B"} << QStringList() << -1 << QString()
                                  << QByteArray(R"({"isAnonymous":true,"isMultiple":false,"options":["A","B"],"question":"Q"})");
        QTest::newRow("gaps are skipped") << "Q" << QStringList{"A", "", " B "} << QStringList{"revote", "hideResults"}
                                          << -1 << QString()
                                          << QByteArray(R"({"allowRevote":false,"hideResults":true,"isAnonymous":true,"isMultiple":false,"options":["A","B"],"question":"Q"})");
        // The chosen answer is field 2, "B", but the empty field 1 is dropped from the options, so
        // the request must say index 1. Sending the field number would point past the end of the
        // two options. Although "revote" is flipped, a quiz sends no allowRevote.
        QTest::newRow("quiz") << "Q" << QStringList{"A", "", "B"} << QStringList{"quiz", "revote", "anonymous"} << 2
                              << QString()
                              << QByteArray(R"({"correctOption":1,"explanation":"","isAnonymous":false,"isMultiple":false,"isQuiz":true,"options":["A","B"],"question":"Q"})");
    }
    void thePollFormValidatesAndSendsWhatTheSwitchesSay()
    {
        QFETCH(QString, question);
        QFETCH(QStringList, options);
        QFETCH(QStringList, toggle);
        QFETCH(int, correctField);
        QFETCH(QString, error);
        QFETCH(QByteArray, body);
        // Earlier rows have already posted polls, so an absolute count would say nothing.
        const int before = countOf(QStringLiteral("/api/chats/polls"));
        attach::askPoll(window.get(), group);
        auto *dialog = cardNamed<ModalCard>(window.get(), QStringLiteral("pollDialog"));
        QVERIFY(dialog);
        dialog->findChild<QLineEdit *>(QStringLiteral("question"))->setText(question);
        // Runs the search anew on each call, because the form adds fields while they are being
        // filled and a stored list would go stale. The placeholder's first word keeps the question
        // and other line edits out.
        auto fields = [dialog] {
            QList<QLineEdit *> out;
            for (QLineEdit *e : dialog->findChildren<QLineEdit *>())
                if (e->placeholderText().startsWith(QStringLiteral("Вариант")))
                    out.append(e);
            return out;
        };
        // A field left empty between two filled ones was typed into and cleared again.
        for (int i = 0; i < options.size(); ++i) {
            // Typing is what makes the next field appear. For "A", "", "B" the "x" in field 1
            // brings up field 2; without it fields().at(2) would be out of range when "B" is due.
            fields().at(i)->setText(options.at(i).isEmpty() ? QStringLiteral("x") : options.at(i));
            if (options.at(i).isEmpty())
                fields().at(i)->clear();
        }
        for (const QString &name : toggle)
            dialog->findChild<Switch *>(name)->toggle();
        // Done after the options are filled, since the box has to offer the field before it can be
        // chosen.
        if (correctField >= 0) {
            auto *box = dialog->findChild<QComboBox *>(QStringLiteral("correct"));
            // The box stores the field number as item data, so the lookup works even where the row
            // number differs from it.
            box->setCurrentIndex(box->findData(correctField));
        }
        auto *create = dialog->findChild<QPushButton *>(QStringLiteral("primary"));
        // Validation is finished when click() returns, so the message is checked below without
        // waiting.
        create->click();
        auto *label = dialog->findChild<QLabel *>(QStringLiteral("error"));
        if (!error.isEmpty()) {
            QCOMPARE(label->text(), error);
            QVERIFY(!label->isHidden());
            // After a mistake the button has to stay usable, or the user could not correct the
            // form and try again.
            QVERIFY(create->isEnabled());
            // Gives a request sent by mistake the time to reach the log; comparing the count at
            // once could miss it.
            pump(50);
            QCOMPARE(countOf(QStringLiteral("/api/chats/polls")), before);
            return;
        }
        // Checked before the event loop runs again: the button is locked while the request is
        // under way, so a second click can't create the poll twice.
        QVERIFY(!create->isEnabled());
        QPointer<ModalCard> guard(dialog);
        // The card goes away once the poll is accepted, so its end also tells that the request is
        // in the log and may be read.
        QTRY_VERIFY(!guard);
        QJsonObject sent = QJsonDocument::fromJson(lastBody(QStringLiteral("/api/chats/polls"))).object();
        // take() removes the chat id, which is checked by itself because it is found at run time.
        // What is left is compared as a whole, so an additional key fails the test just like a
        // missing one.
        QCOMPARE(sent.take(QStringLiteral("chatId")).toString(), group);
        QCOMPARE(QJsonDocument(sent).toJson(QJsonDocument::Compact), body);
        QVERIFY(lastContent(group).startsWith(QStringLiteral("![poll](")));
    }

    // Covers the form's live behaviour, without sending anything: when fields are added, how the
    // list of right answers follows their texts, and how the quiz switch governs the one for
    // multiple answers.
    void optionFieldsGrowToTenAndTheQuizLocksMultipleAnswers()
    {
        attach::askPoll(window.get(), group);
        auto *dialog = cardNamed<ModalCard>(window.get(), QStringLiteral("pollDialog"));
        auto fields = [dialog] {
            QList<QLineEdit *> out;
            for (QLineEdit *e : dialog->findChildren<QLineEdit *>())
                if (e->placeholderText().startsWith(QStringLiteral("Вариант")))
                    out.append(e);
            return out;
        };
        QCOMPARE(fields().size(), 2);
        // Filling the first of two fields adds none, because the last one is still empty.
        fields().at(0)->setText(QStringLiteral("x"));
        QCOMPARE(fields().size(), 2);
        // Each text goes into the last field and so brings up the next. Round 8 fills field 8 and
        // creates field 9, the tenth; rounds 10 and 11 are clamped to index 9 and just rewrite it,
        // which shows that the limit holds.
        for (int i = 1; i < 12; ++i)
            fields().at(std::min<int>(i, int(fields().size()) - 1))->setText(QStringLiteral("o%1").arg(i));
        QCOMPARE(fields().size(), 10);
        QCOMPARE(fields().last()->placeholderText(), QStringLiteral("Вариант 10"));
        auto *multiple = dialog->findChild<Switch *>(QStringLiteral("multiple"));
        // Switched on first, so that the quiz has something to switch off; otherwise the check
        // below would pass for a switch that was never on.
        multiple->setChecked(true);
        dialog->findChild<Switch *>(QStringLiteral("quiz"))->setChecked(true);
        QVERIFY(!multiple->isChecked());
        QVERIFY(!multiple->isEnabled());
        auto *correct = dialog->findChild<QComboBox *>(QStringLiteral("correct"));
        QCOMPARE(correct->count(), 10);
        correct->setCurrentIndex(3);
        // Renaming the chosen option updates its entry in place and keeps it chosen.
        fields().at(3)->setText(QStringLiteral("renamed"));
        QCOMPARE(correct->currentText(), QStringLiteral("renamed"));
        // An emptied option can't be the right answer, so the choice falls back to the first
        // entry.
        fields().at(3)->clear();
        QCOMPARE(correct->currentIndex(), 0);
        // Leaving the quiz unlocks the switch but doesn't bring back its earlier "on".
        dialog->findChild<Switch *>(QStringLiteral("quiz"))->setChecked(false);
        QVERIFY(multiple->isEnabled());
        QVERIFY(!multiple->isChecked());
    }

    // ---- gifts

    void aGiftIsGivenForCoinsAndArrivesInTheChat()
    {
        // Written straight into the server before the dialog opens, so the dialog loads this
        // amount. 120 is enough for the rose at 50 and too little for a custom picture at 150.
        dev::Coins::of(*server).balances[Me] = 120;
        QSignalSpy toast(Store::instance(), &Store::problem);
        attach::giveGift(window.get(), direct, QStringLiteral("u2"));
        auto *dialog = cardNamed<ModalCard>(window.get(), QStringLiteral("giftDialog"));
        QPointer<ModalCard> guard(dialog);
        QVERIFY(dialog);
        auto *grid = childOf<attach::GiftGrid>(dialog);
        // Gifts, balance and the custom price arrive from the server after the dialog is up, so
        // each is waited for before anything is clicked.
        QTRY_VERIFY(!grid->gifts.isEmpty());
        QTRY_COMPARE(grid->balance, 120);
        QTRY_COMPARE(dialog->findChild<QPushButton *>(QStringLiteral("customGift"))->text(),
                     QStringLiteral("Свой подарок — картинкой за 150 🪙"));
        QCOMPARE(grid->gifts.first().id, QStringLiteral("gift-rose"));
        QCOMPARE(grid->headerText(), QStringLiteral("У вас 120 🪙 — подарок появится в чате и в профиле получателя"));
        QString asked;
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(0).center().toPoint());
        // The question opens during the click itself, so no wait is needed here.
        QVERIFY(pressButton(window.get(), QuestionCard::Yes, &asked));
        QCOMPARE(asked, QStringLiteral("Подарок|Подарить «Роза» за 50 монет?"));
        QTRY_VERIFY(!guard);
        // Store::problem carries good news as well. The last signal is taken, since others may
        // have come before it.
        QCOMPARE(toast.last().first().toString(), QStringLiteral("Подарок отправлен"));
        // 120 less 50 leaves 70: charged once, on the server.
        QCOMPARE(dev::Coins::of(*server).balance(Me), 70);
        QCOMPARE(lastContent(direct), QStringLiteral("![gift](gift-rose)"));
    }

    void aGiftBeyondTheBalanceIsRefusedWithNoCoinsAndLeadsToTheCoinsPage()
    {
        dev::Coins::of(*server).balances[Me] = 20;
        const QString before = lastContent(direct);
        attach::giveGift(window.get(), direct, QStringLiteral("u2"));
        auto *dialog = cardNamed<ModalCard>(window.get(), QStringLiteral("giftDialog"));
        QPointer<ModalCard> guard(dialog);
        auto *grid = childOf<attach::GiftGrid>(dialog);
        // The click below is on index 6, so seven gifts must have been loaded by then.
        QTRY_VERIFY(grid->gifts.size() >= 7);
        QString info;
        // The settings window has one owner (the main window): the dialog asks it for the coins page.
        Navigator navigator;
        QSignalSpy asked(&navigator, &Navigator::settingsAsked);
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(6).center().toPoint()); // the crown, 500
        QVERIFY(pressButton(window.get(), QuestionCard::Yes));
        // The refusal comes back from the server some time after the first question was answered,
        // so the press is repeated until a card is there to take it.
        QVERIFY(QTest::qWaitFor([&] { return pressButton(window.get(), QuestionCard::Ok, &info); }, 5000));
        QTRY_VERIFY(info.startsWith(QStringLiteral("Не хватает монет|")));
        QVERIFY(info.contains(QStringLiteral("500")));
        QTRY_VERIFY(!guard);
        // Accepting the refusal closes the dialog and asks for the settings exactly once.
        QTRY_COMPARE(asked.size(), 1);
        QCOMPARE(asked.first().first().toInt(), 10);
        // A refused gift costs nothing and leaves no message: balance and last message are as
        // before.
        QCOMPARE(dev::Coins::of(*server).balance(Me), 20);
        QCOMPARE(lastContent(direct), before);
    }

    // Needs a bear this user has not given yet. The server keeps the count for the whole run, so
    // another test that gave the bear earlier would make the first click here fail.
    void aSoldOutGiftTakesNoClicks()
    {
        dev::Coins::of(*server).balances[Me] = 500;
        attach::giveGift(window.get(), direct, QStringLiteral("u2"));
        auto *dialog = cardNamed<ModalCard>(window.get(), QStringLiteral("giftDialog"));
        QPointer<ModalCard> guard(dialog);
        auto *grid = childOf<attach::GiftGrid>(dialog);
        QTRY_VERIFY(grid->gifts.size() >= 7);
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(5).center().toPoint()); // the bear, once
        QVERIFY(pressButton(window.get(), QuestionCard::Yes));
        QTRY_VERIFY(!guard);
        // The dialog is opened again to load the list afresh with the gift counted. The wait above
        // matters: while the first card lives, cardNamed could return that one.
        attach::giveGift(window.get(), direct, QStringLiteral("u2"));
        dialog = cardNamed<ModalCard>(window.get(), QStringLiteral("giftDialog"));
        guard = dialog;
        grid = childOf<attach::GiftGrid>(dialog);
        QTRY_VERIFY(grid->gifts.size() >= 7);
        QVERIFY(grid->gifts.at(5).soldOut());
        int asked = 0;
        // Replaces the dialog's own handler, so a click that got through would be counted rather
        // than open a question.
        grid->onPick = [&](const attach::Gift &) { ++asked; };
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(5).center().toPoint());
        QCOMPARE(asked, 0);
    }

    void theGridGeometry()
    {
        QWidget host;
        attach::GiftGrid grid(&host, {});
        grid.resize(460, 400);
        // Three columns share 460 px less a 16 px margin on both sides: 428 / 3 = 142.6667. The
        // third cell then starts at 16 + 2 × 142.6667 = 301.3333, so there is no gap between
        // cells, and a cell is 24 px higher than it is wide.
        QVERIFY(std::abs(grid.cellWidth() - 142.6667) < 1e-3);
        QVERIFY(std::abs(grid.cellRect(2).left() - 301.3333) < 1e-3);
        QVERIFY(std::abs(grid.cellRect(3).height() - 166.6667) < 1e-3);
        for (int i = 0; i < 7; ++i)
            grid.gifts.append(attach::Gift{});
        // Seven gifts need three rows, 3 × 166.6667 = 500 px. With 40 px for the rest the content
        // is 540 high, 140 more than the grid's 400.
        QVERIFY(std::abs(grid.maxScroll() - 140) < 1e-9);
        QWheelEvent notch(QPointF(10, 100), QPointF(10, 100), QPoint(), QPoint(0, -120), Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&grid, &notch);
        QCOMPARE(grid.scroll, 80.0);
        // A notch moves 80 px; the second would reach 160 and is held at the maximum of 140.
        QApplication::sendEvent(&grid, &notch);
        QCOMPARE(grid.scroll, 140.0);
        // A maxCount of 0 means no limit, so even five given don't sell it out. With a limit of 1,
        // one given does.
        QVERIFY(!attach::Gift::read(QJsonObject{{"maxCount", 0}, {"userSentCount", 5}}).soldOut());
        QVERIFY(attach::Gift::read(QJsonObject{{"maxCount", 1}, {"userSentCount", 1}}).soldOut());
        // Wrong types become empty values instead of an error: a numeric id gives an empty string,
        // and 2.5 is no whole number, so the price is 0. The last check passes something that
        // isn't an object at all.
        const attach::Gift odd = attach::Gift::read(QJsonObject{{"id", 7}, {"price", 2.5}, {"title", "x"}});
        QVERIFY(odd.id.isEmpty());
        QCOMPARE(odd.price, 0);
        QCOMPARE(attach::Gift::read(QJsonValue(3)).title, QString());
    }

    void uploadFileNamesLoseQuotesBackslashesAndControls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << "кот.png" << "кот.png";
        // One underscore stands for each replaced character, so the name keeps its length. Letters
        // outside ASCII, as in the row above, are left alone.
        QTest::newRow("quotes") << "a\"b\".png" << "a_b_.png";
        // CR and LF become an underscore each. Left in, they would end the header line of the form
        // part, and the rest of the name would be read as a header of its own.
        QTest::newRow("line break") << "a\r\nContent-Type: x.png" << "a__Content-Type: x.png";
        QTest::newRow("backslash and tab") << "a\\b\tc.png" << "a_b_c.png";
        // The length is given because fromUtf16 would otherwise stop at the NUL: a, NUL, ESC, b
        // and ".png" make 8 units.
        QTest::newRow("nul and escape") << QString::fromUtf16(u"a\u0000\u001bb.png", 8) << "a__b.png";
    }
    void uploadFileNamesLoseQuotesBackslashesAndControls()
    {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(attach::uploadFileName(name), safe);
    }

    void aCustomPictureGiftIsUploadedAsAFormWithASafeFileName()
    {
        dev::Coins::of(*server).balances[Me] = 200;
        QTemporaryDir dir;
        // The file really carries quotes and a line break in its name, so the file system has to
        // allow them, as the usual Unix ones do.
        const QString path = dir.filePath(QStringLiteral("my \"cat\"\nphoto.png"));
        QImage picture(64, 64, QImage::Format_ARGB32);
        picture.fill(Qt::blue);
        QVERIFY(picture.save(path, "PNG"));
        attach::giveGift(window.get(), direct, QStringLiteral("u2"));
        auto *dialog = cardNamed<ModalCard>(window.get(), QStringLiteral("giftDialog"));
        QPointer<ModalCard> guard(dialog);
        auto *custom = dialog->findChild<QPushButton *>(QStringLiteral("customGift"));
        // The price on the button tells that the server's answer has arrived.
        QTRY_VERIFY(custom->text().contains(QStringLiteral("150")));
        QString asked;
        // Stands in for the file dialog, which would block the test. The picker is called during
        // the click, so it can be cleared right after it and doesn't leak into other tests.
        attach::setPicturePicker([path](QWidget *) { return path; });
        custom->click();
        attach::setPicturePicker({});
        QVERIFY(pressButton(window.get(), QuestionCard::Yes, &asked));
        QCOMPARE(asked, QStringLiteral("Свой подарок|Подарить свою картинку за 150 монет?"));
        QTRY_VERIFY(!guard);
        const QByteArray body = lastBody(QStringLiteral("/api/gifts/send-custom"));
        // Both quotes and the line break have turned into underscores, the last two side by side:
        // my _cat__photo.png.
        QVERIFY(body.contains("filename=\"my _cat__photo.png\""));
        // The blank line ends the headers of the form part, so the value must follow it directly,
        // with no further header after the name.
        QVERIFY(body.contains("name=\"chatId\"\r\n\r\n" + direct.toUtf8()));
        const auto &log = server->requestLog();
        const auto &request = log.last();
        QCOMPARE(request.path, QStringLiteral("/api/gifts/send-custom"));
        // The upload carries the session's bearer token but no device id header.
        QVERIFY(!request.headers.contains("x-device-id"));
        QVERIFY(request.headers.value("authorization").startsWith("Bearer "));
        QCOMPARE(dev::Coins::of(*server).balance(Me), 50);
        QVERIFY(lastContent(direct).startsWith(QStringLiteral("![gift](gift-custom-")));
    }

    void closingTheCardMidUploadFreesTheReplyAndTheFile()
    {
        dev::Coins::of(*server).balances[Me] = 200;
        // Keeps the upload from completing at once; without this fault it could be over before the
        // card is closed, and the test would prove nothing.
        server->addHttpFault({QStringLiteral("/api/gifts/send-custom"), 0, 3000, 1});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("slow.png"));
        QImage picture(32, 32, QImage::Format_ARGB32);
        picture.fill(Qt::green);
        QVERIFY(picture.save(path, "PNG"));
        attach::giveGift(window.get(), direct, QStringLiteral("u2"));
        auto *dialog = cardNamed<ModalCard>(window.get(), QStringLiteral("giftDialog"));
        QPointer<ModalCard> guard(dialog);
        auto *custom = dialog->findChild<QPushButton *>(QStringLiteral("customGift"));
        pump(100);
        attach::setPicturePicker([path](QWidget *) { return path; });
        custom->click();
        attach::setPicturePicker({});
        QVERIFY(pressButton(window.get(), QuestionCard::Yes));
        // Guarded pointers, because the replies are expected to be deleted while the test still
        // looks at them.
        QList<QPointer<NetReply>> uploads;
        for (NetReply *r : NetReply::running())
            if (r->url().path() == QLatin1String("/api/gifts/send-custom"))
                uploads.append(r);
        // Exactly one upload must be running now; with none, the check after close() would have
        // nothing to look at.
        QCOMPARE(uploads.size(), 1);
        dialog->close();
        // Aborted and freed with the card.
        QTRY_VERIFY(!uploads.first());
        // The server is shared, so a fault left in place could hit later requests.
        server->clearFaults();
    }

    // ---- contacts

    void theContactCardCarriesTheEncodedProfileLink_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("link");
        QTest::newRow("plain") << "u1" << "/u/u1";
        QTest::newRow("dots and dashes") << "a.b-c_d" << "/u/a.b-c_d";
        // A slash would turn the id into a different path on the service, and the question mark in
        // the next row would start a query. Such ids give no card at all, rather than an escaped
        // link; an empty id is treated the same way.
        QTest::newRow("a path in disguise") << "../chats/x" << QString();
        QTest::newRow("a query") << "u1?x=1" << QString();
        QTest::newRow("empty") << "" << QString();
    }
    void theContactCardCarriesTheEncodedProfileLink()
    {
        QFETCH(QString, id);
        QFETCH(QString, link);
        const QString card = attach::contactCard(QStringLiteral("Анна"), id);
        if (link.isEmpty())
            QVERIFY(card.isEmpty());
        else
            QCOMPARE(card, QStringLiteral("👤 Анна\n") + baseUrl() + link);
    }

    void thePickerListsKnownPeopleOnceAndSendsTheCard()
    {
        Store *store = Store::instance();
        // The saved names belong to the shared store, so they are swapped just for the opening and
        // put back right after. That the list still shows the test's names proves that the picker
        // reads them while opening.
        const QHash<QString, QString> saved = store->contactNames;
        store->contactNames = {{QStringLiteral("u3"), QStringLiteral("Яна (сохр.)")},
                               {QStringLiteral("u2"), QStringLiteral("Анна")},
                               {QStringLiteral("u7"), QStringLiteral("Бот")},
                               {QStringLiteral("zz9"), QStringLiteral("Борис")},
                               {QStringLiteral("bad/../id"), QStringLiteral("Взлом")},
                               {Me, QStringLiteral("Я")}};
        attach::pickContact(window.get(), direct);
        store->contactNames = saved;
        auto *picker = cardNamed<ModalCard>(window.get(), QStringLiteral("contactPicker"));
        QVERIFY(picker);
        auto *list = picker->findChild<QListWidget *>(QStringLiteral("people"));
        QStringList ids;
        for (int i = 0; i < list->count(); ++i)
            ids.append(list->item(i)->data(Qt::UserRole).toString());
        // Saved contacts come first, ordered by saved name: Анна, Борис, Яна. The user, u7 and the
        // malformed id are left out, and u3 appears once.
        QCOMPARE(ids.mid(0, 3), (QStringList{"u2", "zz9", "u3"}));
        QCOMPARE(ids.count(QStringLiteral("u3")), 1);
        QVERIFY(!ids.contains(Me));
        QVERIFY(!ids.contains(QStringLiteral("u7")));
        QVERIFY(!ids.contains(QStringLiteral("bad/../id")));
        // Qt::UserRole holds the person's id and the role after it the bare name; the visible text
        // adds the @ name.
        QCOMPARE(list->item(0)->data(Qt::UserRole + 1).toString(), QStringLiteral("Анна"));
        QVERIFY(list->item(0)->text().startsWith(QStringLiteral("Анна   @")));
        // The saved contact outside every chat is fetched, by its plain id only.
        QTRY_VERIFY(countOf(QStringLiteral("/api/users/zz9")) == 1);
        // An id that fails the check must not reach an address at all, so no request path in the
        // whole log may contain it.
        for (const auto &r : server->requestLog())
            QVERIFY(!r.path.contains(QStringLiteral("bad")));

        auto *search = picker->findChild<QLineEdit *>(QStringLiteral("search"));
        // The list is filtered while the text is being set, so the local match is checked at once;
        // the service is asked afterwards.
        search->setText(QStringLiteral("@Ан"));
        QVERIFY(list->count() >= 1);
        QCOMPARE(list->item(0)->data(Qt::UserRole).toString(), QStringLiteral("u2"));
        QTRY_VERIFY(countOf(QStringLiteral("/api/users/search")) >= 1);
        const auto &log = server->requestLog();
        for (qsizetype i = log.size() - 1; i >= 0; --i)
            if (log.at(i).path == QLatin1String("/api/users/search")) {
                // The leading @ is dropped before the search: the value is "Ан" alone, in
                // percent-encoded UTF-8.
                QCOMPARE(log.at(i).query, QStringLiteral("q=%D0%90%D0%BD"));
                break;
            }
        // Lets the service's results join the list. Someone found both locally and by the service
        // must still be listed once, and the user must not slip in through the results.
        pump(100);
        QList<QString> shown;
        for (int i = 0; i < list->count(); ++i)
            shown.append(list->item(i)->data(Qt::UserRole).toString());
        QCOMPARE(shown.count(QStringLiteral("u2")), 1);
        QVERIFY(!shown.contains(Me));

        // Item views take their mouse events on the viewport, and visualItemRect gives viewport
        // coordinates; a click on the list widget itself would miss.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        QPointer<ModalCard> guard(picker);
        QTRY_VERIFY(!guard);
        QTRY_COMPARE(lastContent(direct), QStringLiteral("👤 Анна\n") + baseUrl() + QStringLiteral("/u/u2"));
    }

    void withoutSavedContactsThePickerExplainsWhy()
    {
        Store *store = Store::instance();
        const QHash<QString, QString> saved = store->contactNames;
        // Emptied just while the picker opens, then restored for the other tests.
        store->contactNames.clear();
        attach::pickContact(window.get(), direct);
        store->contactNames = saved;
        auto *picker = cardNamed<ModalCard>(window.get(), QStringLiteral("contactPicker"));
        auto *note = picker->findChild<QLabel *>(QStringLiteral("heading"));
        QVERIFY(note);
        QVERIFY(note->text().startsWith(QStringLiteral("Адресная книга телефона ещё не пришла")));
        // People known from elsewhere are still offered, so the note doesn't replace the list.
        QVERIFY(picker->findChild<QListWidget *>()->count() > 0);
        // One letter filters the known people but asks the service nothing.
        const int searches = countOf(QStringLiteral("/api/users/search"));
        picker->findChild<QLineEdit *>(QStringLiteral("search"))->setText(QStringLiteral("М"));
        // Leaves a search sent by mistake 450 ms to show up in the log before the counts are
        // compared.
        pump(450);
        QCOMPARE(countOf(QStringLiteral("/api/users/search")), searches);
    }
};

// The tests need a QApplication because they show widgets. Some open and close windows of their
// own, and Qt's default of quitting when the last window closes could end the event loop in the
// middle of a run.
VORN_TEST_MAIN_WITH(TestAttachDialogs, QApplication, QStringLiteral("VornArdis"), testenv::isolateTemp(),
                    QApplication::setQuitOnLastWindowClosed(false))

#include "tst_attachdialogs.moc"
