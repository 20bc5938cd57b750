// The music forms and their multipart sender against the stand-in's multipart parser: a new track,
// a track's edit, the composer application and the composer profile.
#include "core/accountsession.h"
#include "music/account.h"
#include "music/composerforms.h"
#include "music/trackforms.h"
#include "store/store.h"
#include "tests/music/music_env.h"
#include "ui/questioncard.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

using namespace musictest;

// Works the forms through their own buttons, fields and file dialogs, then checks the error label
// on the client's side and the stored state and logged requests on the server's. One window hosts
// the forms of the whole class: form() finds the newest card in it, and cleanup() deletes the
// cards and signs in as the default user again, since several tests act as the composer u4. The
// slots run in declared order, and the profile test relies on the application test before it
// having made u1 a composer.
class TestMusicForms : public QObject
{
    Q_OBJECT

    std::unique_ptr<dev::Server> server;
    // Parent of the forms that the tests open, which is how form() and cleanup() find them.
    std::unique_ptr<QWidget> window;
    QString audio;

    musicui::Form *form() const
    {
        // The last card is taken as the newest, so a form that is still closing does not get in
        // the way of the one opened after it. The cast is unchecked: call this while the last card
        // is a musicui::Form. Without a card the result is null.
        const auto cards = window->findChildren<ModalCard *>();
        return cards.isEmpty() ? nullptr : static_cast<musicui::Form *>(cards.last());
    }

    // Needs an open form. Null means that no caption starts this way, which some tests use to show
    // that a button is absent. Picking a file changes the caption, so a button that is needed
    // again has to be kept as a pointer.
    QPushButton *button(const QString &startsWith) const
    {
        for (QPushButton *b : form()->findChildren<QPushButton *>())
            if (b->text().startsWith(startsWith))
                return b;
        return nullptr;
    }

    // Answers the next file dialog with path (or cancels it when path is empty); *answered is set
    // then.
    void pickSoon(const QString &path, std::shared_ptr<bool> answered)
    {
        // A repeating timer, because the moment the dialog appears is not known. It also ticks
        // inside the dialog's own event loop, should the click block there.
        auto *poll = new QTimer(this);
        poll->setInterval(30);
        // path and the shared flag are captured by value, so the flag stays valid even when the
        // caller has stopped waiting for it.
        connect(poll, &QTimer::timeout, this, [poll, path, answered] {
            QFileDialog *dialog = nullptr;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
                    dialog = d;
            // Nothing is open yet, so the next tick looks again.
            if (!dialog)
                return;
            // Stopped before the dialog is answered, since answering may run events and another
            // tick would answer a second time. Deletion is deferred because this code runs from
            // the timer's own signal.
            poll->deleteLater();
            poll->stop();
            *answered = true;
            if (path.isEmpty()) {
                dialog->reject();
                return;
            }
            // The dialog lists its folder asynchronously; the typed name is there at once.
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(path);
            // accept() is protected in QFileDialog, but as a slot it can be called through the
            // meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        poll->start();
    }

    void pick(QPushButton *picker, const QString &path)
    {
        // The answer is prepared before the click, which may not return until the dialog is
        // closed. The wait below covers a dialog that opens without blocking, for at most five
        // seconds.
        auto answered = std::make_shared<bool>(false);
        pickSoon(path, answered);
        picker->click();
        (void)QTest::qWaitFor([&] { return *answered; }, 5000);
    }

    QString copyOf(const QString &source, const QString &name)
    {
        const QString target = fixtureDir() + QLatin1Char('/') + name;
        // QFile::copy() does not overwrite, so a copy left by an earlier run would keep its old
        // content.
        QFile::remove(target);
        QFile::copy(source, target);
        return target;
    }

    QList<dev::FormPart> lastMultipart(const QByteArray &method, const QString &path) const
    {
        // Goes from the newest entry backwards, as earlier tests may have posted to the same path.
        // The logged headers go along with the body because the multipart boundary stands in the
        // content type. No match gives an empty list.
        for (auto it = server->requestLog().crbegin(); it != server->requestLog().crend(); ++it)
            if (it->method == method && it->path == path) {
                dev::Request req;
                req.headers = it->headers;
                req.body = it->body;
                return req.multipart();
            }
        return {};
    }

    // Keeps the order of the parts, so comparisons check the order as well as the set of names.
    static QStringList names(const QList<dev::FormPart> &parts)
    {
        QStringList out;
        for (const dev::FormPart &p : parts)
            out << QString::fromUtf8(p.name);
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startSignedIn(server));
        audio = toneFixture(QStringLiteral("form.wav"), 0.5);
        // Skips the whole class, as the tests share this fixture.
        if (audio.isEmpty())
            QSKIP("sox is not installed");
        window = std::make_unique<QWidget>();
        window->resize(1000, 760);
        window->show();
    }

    void cleanup()
    {
        // Deleted at once and not closed, because a closed card goes away later and form() could
        // still find it in the next test.
        for (ModalCard *card : window->findChildren<ModalCard *>())
            delete card;
        signIn(*server);
    }

    void postsFieldsAndFilesThroughTheServicesParser()
    {
        signIn(*server, QStringLiteral("u4"));
        const QString cover = fixtureDir() + QStringLiteral("/cover.png");
        QFile png(cover);
        QVERIFY(png.open(QIODevice::WriteOnly));
        png.write(servicestest::png(64, 64));
        png.close();
        QObject owner;
        QList<int> percents;
        std::optional<std::pair<bool, QString>> result;
        // An empty field and an empty file path are treated differently. The empty description is
        // still sent as a part, while coverTall without a path is left out, as the list of names
        // below shows.
        musicui::postForm(&owner, QStringLiteral("/music/tracks"),
                          {{"title", "Сквозняк"}, {"genre", "Эмбиент"}, {"description", ""}, {"download", "off"}},
                          {{"audio", audio}, {"cover", cover}, {"coverTall", QString()}},
                          [&](int p) { percents.append(p); }, [&](bool ok, const QString &m) { result = {ok, m}; });
        QVERIFY(waitFor([&] { return result.has_value(); }));
        QCOMPARE(result->first, true);
        QVERIFY(!percents.isEmpty());
        QCOMPARE(percents.last(), 100);
        const dev::MusicTrack &t = dev::Music::of(*server).tracks.last();
        QCOMPARE(t.title, QStringLiteral("Сквозняк"));
        QCOMPARE(t.allowDownload, 0);
        // The tone lasts 0.5 s, so lengths from 495 to 505 ms pass.
        QVERIFY(qAbs(t.durationMs - 500) <= 5);
        QVERIFY(!t.coverUrl.isEmpty());
        QVERIFY(t.coverTallUrl.isEmpty());
        const QList<dev::FormPart> parts = lastMultipart("POST", QStringLiteral("/api/music/tracks"));
        QCOMPARE(names(parts), (QStringList{"title", "genre", "description", "download", "audio", "cover"}));
        // Four fields come before the files, so index 4 is the audio part.
        QCOMPARE(parts.at(4).contentType, QByteArray("audio/x-wav"));
    }

    void fileNamesCannotBendThePartHeader()
    {
        signIn(*server, QStringLiteral("u4"));
        // The name holds a quote, a backslash and a line break, characters that could end the
        // quoted file name or the header line. The quote arrives as an underscore and the others
        // are dropped, which gives we_irdname.wav.
        const QString odd = copyOf(audio, QStringLiteral("we\"ird\\na\r\nme.wav"));
        // Makes sure that the file system accepted such a name, otherwise the upload would fail
        // for another reason.
        QVERIFY(QFile::exists(odd));
        std::optional<bool> ok;
        QObject owner;
        musicui::postForm(&owner, QStringLiteral("/music/tracks"), {{"title", "x"}}, {{"audio", odd}}, {},
                          [&](bool success, const QString &) { ok = success; });
        QVERIFY(waitFor([&] { return ok.has_value(); }));
        QVERIFY(*ok);
        const QList<dev::FormPart> parts = lastMultipart("POST", QStringLiteral("/api/music/tracks"));
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts.at(1).fileName, QStringLiteral("we_irdname.wav"));
        QCOMPARE(musicui::partFileName(QStringLiteral("/a/b/c.mp3")), QStringLiteral("c.mp3"));
    }

    void refusalsAndBrokenAnswersFail_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // The rows set the order in which a text is chosen. success false fails the call even with
        // status 200, error is preferred to message, and a body that is not JSON gives the general
        // connection text.
        QTest::newRow("success false") << QByteArray(R"({"success":false,"message":"Нельзя"})") << 200 << QStringLiteral("Нельзя");
        QTest::newRow("error wins") << QByteArray(R"({"error":"Ошибка","message":"Нельзя"})") << 400 << QStringLiteral("Ошибка");
        QTest::newRow("not json") << QByteArray("<html>") << 502 << QStringLiteral("Не получилось — проверьте связь");
    }
    void refusalsAndBrokenAnswersFail()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        // A new path for each row, so that a row cannot be answered by the route of the row before
        // it.
        static int n = 0;
        const QString path = QStringLiteral("/test/form%1").arg(++n);
        // postForm() takes the path without /api, while the server's routes include it.
        server->route("POST", QStringLiteral("/api") + path, [answer, status](const dev::Request &) {
            dev::Response r;
            r.status = status;
            r.contentType = "application/json";
            r.body = answer;
            return r;
        });
        std::optional<std::pair<bool, QString>> result;
        QObject owner;
        musicui::postForm(&owner, path, {}, {}, {}, [&](bool ok, const QString &m) { result = {ok, m}; });
        QVERIFY(waitFor([&] { return result.has_value(); }));
        QVERIFY(!result->first);
        QTEST(result->second, "message");
    }

    void nothingIsDeliveredOnceTheOwnerIsGone()
    {
        bool called = false;
        auto *owner = new QObject;
        musicui::postForm(owner, QStringLiteral("/music/tracks"), {}, {{"audio", audio}}, [&](int) { called = true; },
                          [&](bool, const QString &) { called = true; });
        // Deleted right after the call, before the event loop has run, so neither progress nor an
        // answer can have been delivered yet.
        delete owner;
        // That nothing arrives cannot be waited for as a condition, so the test allows half a
        // second for a late callback to show itself.
        QTest::qWait(500);
        QVERIFY(!called);
    }

    void theUploadFormNeedsAReadableTrack()
    {
        signIn(*server, QStringLiteral("u4"));
        musicui::uploadTrack(window.get(), {});
        QVERIFY(form());
        // Earlier tests posted to this path too, so the check at the end compares with this count
        // and not with zero.
        const int before = server->requestCount("POST", QStringLiteral("/api/music/tracks"));
        form()->primary->click();
        QCOMPARE(form()->errorLabel->text(), QStringLiteral("Выберите файл трека"));
        QVERIFY(!form()->errorLabel->isHidden());

        const QString gone = copyOf(audio, QStringLiteral("gone.wav"));
        pick(button(QStringLiteral("📎  Файл трека")), gone);
        // The file exists while it is picked and is gone when the form is submitted, so the error
        // comes from reading it for sending, not from the choice.
        QFile::remove(gone);
        form()->primary->click();
        QCOMPARE(form()->errorLabel->text(), QStringLiteral("Не удалось прочитать файл трека"));
        // A local failure must leave the button usable, so that the user can pick another file and
        // try again.
        QVERIFY(form()->primary->isEnabled());
        QTest::qWait(200);
        QCOMPARE(server->requestCount("POST", QStringLiteral("/api/music/tracks")), before);
    }

    void aPickedFileNamesTheTrackUntilTheUserTypesATitle()
    {
        musicui::uploadTrack(window.get(), {});
        // Several tests rely on the title being the first line edit of the form.
        QLineEdit *title = form()->findChildren<QLineEdit *>().at(0);
        // Kept for all the picks below: after the first one the caption begins with the tick and
        // the file name, and button() would not find it by the old text.
        QPushButton *picker = button(QStringLiteral("📎  Файл трека"));
        pick(picker, copyOf(audio, QStringLiteral("Песня.для.тебя.wav")));
        // The last extension alone is cut off; the other dots belong to the name.
        QCOMPARE(title->text(), QStringLiteral("Песня.для.тебя"));
        QCOMPARE(picker->text(), QStringLiteral("✓  Песня.для.тебя.wav"));
        pick(picker, copyOf(audio, QStringLiteral("Другая.wav")));
        QCOMPARE(title->text(), QStringLiteral("Другая")); // still our own filling: it follows
        pick(picker, QString());
        QCOMPARE(picker->text(), QStringLiteral("✓  Другая.wav")); // a cancelled dialog changes nothing
        // The title now differs from what the form filled in, so the next pick has to leave it
        // alone.
        title->setText(QStringLiteral("Моё название"));
        pick(picker, copyOf(audio, QStringLiteral("Третья.wav")));
        QCOMPARE(title->text(), QStringLiteral("Моё название"));
    }

    void aTrackIsPublishedFromTheForm()
    {
        signIn(*server, QStringLiteral("u4"));
        bool done = false;
        QSignalSpy problem(Store::instance(), &Store::problem);
        musicui::uploadTrack(window.get(), [&] { done = true; });
        // The form goes away by itself after a successful upload; QPointer turns null then, where
        // a plain pointer would dangle.
        QPointer<musicui::Form> f = form();
        pick(button(QStringLiteral("📎  Файл трека")), copyOf(audio, QStringLiteral("Публикация.wav")));
        f->primary->click();
        // Checked before the event loop runs again: the button is locked as soon as the upload
        // starts, which keeps a second click from publishing the track twice.
        QVERIFY(!f->primary->isEnabled());
        QVERIFY(waitFor([&] { return done; }));
        QCOMPARE(problem.last().at(0).toString(), QStringLiteral("Трек опубликован"));
        QVERIFY(waitFor([&] { return f.isNull(); }));
        QCOMPARE(dev::Music::of(*server).tracks.last().title, QStringLiteral("Публикация"));
        const QList<dev::FormPart> parts = lastMultipart("POST", QStringLiteral("/api/music/tracks"));
        QCOMPARE(names(parts), (QStringList{"title", "genre", "description", "download", "audio"}));
        // The download choice was not touched, so it goes out as default and leaves the decision
        // to the composer's profile.
        QCOMPARE(parts.at(3).body, QByteArray("default"));
    }

    void editingTextAloneSendsOnlyTheText()
    {
        signIn(*server, QStringLiteral("u4"));
        dev::MusicTrack &t = dev::Music::of(*server).add(QStringLiteral("u4"), QStringLiteral("Правка"), QStringLiteral("/x.wav"));
        // Gives the track a tall cover, without which the box for removing it stays hidden.
        t.coverTallUrl = QStringLiteral("/tall.png");
        music::Song song = music::readSong(dev::Music::of(*server).trackJson(t, QStringLiteral("u4")));
        // A track added without a rule of its own reads as -1, which the form shows as following
        // the profile.
        QCOMPARE(song.allowDownload, -1);
        const QString id = t.id;

        musicui::editTrack(window.get(), song, {});
        QCOMPARE(form()->findChild<QComboBox *>()->currentText(), QStringLiteral("Скачивание: как в профиле"));
        // Three spaces are trimmed to nothing, so this counts as a title left empty.
        form()->findChildren<QLineEdit *>().at(0)->setText(QStringLiteral("   "));
        form()->primary->click();
        QCOMPARE(form()->errorLabel->text(), QStringLiteral("Нужно название"));

        bool done = false;
        // The refused form is still open; it is removed so that form() and its fields belong to
        // the one opened next.
        delete form();
        musicui::editTrack(window.get(), song, [&] { done = true; });
        form()->findChildren<QLineEdit *>().at(0)->setText(QStringLiteral("Правка 2"));
        form()->primary->click();
        QVERIFY(waitFor([&] { return done; }));
        QCOMPARE(dev::Music::of(*server).track(id)->title, QStringLiteral("Правка 2"));
        // Covers travel by a separate request, which must not be sent when no picture has changed.
        QCOMPARE(server->requestCount("POST", QStringLiteral("/api/music/tracks/%1/covers").arg(id)), 0);

        done = false;
        musicui::editTrack(window.get(), song, [&] { done = true; });
        QCheckBox *remove = form()->findChild<QCheckBox *>();
        QVERIFY(!remove->isHidden());
        // With no new picture chosen, the tick alone has to cause a covers request, and that
        // request holds the one part removeTall.
        remove->setChecked(true);
        form()->primary->click();
        QVERIFY(waitFor([&] { return done; }));
        const QList<dev::FormPart> parts = lastMultipart("POST", QStringLiteral("/api/music/tracks/%1/covers").arg(id));
        QCOMPARE(names(parts), QStringList{"removeTall"});
        QCOMPARE(parts.at(0).body, QByteArray("true"));
        QVERIFY(dev::Music::of(*server).track(id)->coverTallUrl.isEmpty());
    }

    void theDownloadRuleOpensAsTheTrackHasIt_data()
    {
        QTest::addColumn<int>("allow");
        QTest::addColumn<QString>("text");
        // The rule has three states: -1 is unset and follows the profile, 1 allows and 0 forbids.
        // Reading it as a plain yes or no would show -1 as allowed.
        QTest::newRow("unset") << -1 << QStringLiteral("Скачивание: как в профиле");
        QTest::newRow("on") << 1 << QStringLiteral("Скачивание: разрешить");
        QTest::newRow("off") << 0 << QStringLiteral("Скачивание: не разрешать");
    }
    void theDownloadRuleOpensAsTheTrackHasIt()
    {
        QFETCH(int, allow);
        music::Song song;
        // The form is opened but not submitted, so the server need not know this id.
        song.id = QStringLiteral("t1");
        song.allowDownload = allow;
        musicui::editTrack(window.get(), song, {});
        QTEST(form()->findChild<QComboBox *>()->currentText(), "text");
        QVERIFY(form()->findChild<QCheckBox *>()->isHidden()); // no tall cover to remove
    }

    void theApplicationChecksInOrderAndIsApproved()
    {
        // Approval comes without delay, so isComposer can be read at the end without a further
        // wait.
        dev::Music::of(*server).approveDelayMs = 0;
        bool done = false;
        musicui::applyComposer(window.get(), [&] { done = true; });
        QLineEdit *name = form()->findChild<QLineEdit *>();
        QCheckBox *rights = form()->findChild<QCheckBox *>();
        // The steps share one form, and each repairs what the message before it asked for, which
        // proves the order name, sample, rights. The name is measured after trimming: one letter
        // between spaces is refused with the same message as an empty field, two letters pass. The
        // lambdas run inside the loop, so the picker is looked up when its step comes.
        const QList<std::pair<std::function<void()>, QString>> steps{
            {[] {}, QStringLiteral("Укажите сценическое имя")},
            {[&] { name->setText(QStringLiteral("  Я  ")); }, QStringLiteral("Укажите сценическое имя")},
            {[&] { name->setText(QStringLiteral(" Ян ")); }, QStringLiteral("Приложите пример трека")},
            {[&] { pick(button(QStringLiteral("📎  Пример трека")), audio); }, QStringLiteral("Подтвердите, что вы автор или правообладатель")},
        };
        for (const auto &step : steps) {
            step.first();
            form()->primary->click();
            QCOMPARE(form()->errorLabel->text(), step.second);
        }
        // None of the four refused attempts may have reached the server.
        QCOMPARE(server->requestCount("POST", QStringLiteral("/api/music/composer/apply")), 0);
        rights->setChecked(true);
        form()->primary->click();
        QVERIFY(waitFor([&] { return done; }));
        const QList<dev::FormPart> parts = lastMultipart("POST", QStringLiteral("/api/music/composer/apply"));
        QCOMPARE(names(parts), (QStringList{"pseudonym", "about", "links", "rightsConfirmed", "sample"}));
        QCOMPARE(parts.at(0).body, QByteArray("Ян"));
        QCOMPARE(parts.at(3).body, QByteArray("true"));
        QVERIFY(server->user(QStringLiteral("u1"))->isComposer);
    }

    void theProfileFormSavesAndReportsARefusedPhotoReset()
    {
        // u1 became a composer above; give the account a pending name and an own photo.
        music::Account::instance()->apply(QJsonDocument::fromJson(
            R"({"isComposer":true,"composerName":"Ян","profile":{"ownAvatar":true,"downloads":true,"pendingName":"Ян Ветров"}})").object());
        bool done = false;
        musicui::editProfile(window.get(), [&] { done = true; });
        bool subtitled = false;
        for (QLabel *l : form()->findChildren<QLabel *>())
            subtitled |= l->text() == QStringLiteral("Новое имя «Ян Ветров» ждёт одобрения");
        QVERIFY(subtitled);
        QPushButton *reset = button(QStringLiteral("Вернуть снимок профиля"));
        QVERIFY(reset);
        reset->click(); // the service holds no own photo, so it refuses
        QVERIFY(waitFor([&] { return !form()->errorLabel->isHidden(); }));
        QCOMPARE(form()->errorLabel->text(), QStringLiteral("Снимок и так из профиля"));
        // After the refusal the caption reads as before, so the button does not claim a reset that
        // did not happen.
        QCOMPARE(reset->text(), QStringLiteral("Вернуть снимок профиля"));

        form()->findChild<QCheckBox *>()->setChecked(false);
        form()->findChildren<QPlainTextEdit *>().at(0)->setPlainText(QStringLiteral("  О себе  "));
        form()->primary->click();
        QVERIFY(waitFor([&] { return done; }));
        const dev::MusicProfile profile = dev::Music::of(*server).profiles.value(QStringLiteral("u1"));
        QCOMPARE(profile.about, QStringLiteral("О себе"));
        QVERIFY(!profile.downloads);
        // Reads the log from the newest entry and stops at the first match, so an older request to
        // the same path is not examined.
        for (auto it = server->requestLog().crbegin(); it != server->requestLog().crend(); ++it)
            if (it->path == QLatin1String("/api/music/me/profile")) {
                // Demands a JSON false: an absent key would read as undefined and the text "false"
                // as a string, and both would fail the comparison.
                QCOMPARE(QJsonDocument::fromJson(it->body).object().value("downloads"), QJsonValue(false));
                break;
            }
    }

    // The new stage name is asked on a card over the form: prefilled, then sent trimmed at once.
    void theStageNameIsAskedOnACardAndSentTrimmed()
    {
        music::Account::instance()->apply(QJsonDocument::fromJson(R"({"isComposer":true,"composerName":"Ян"})").object());
        musicui::editProfile(window.get(), {});
        QPushButton *rename = button(QStringLiteral("✎  Сменить сценическое имя"));
        QVERIFY(rename);
        // Emptied so that the count at the end covers the requests of this rename alone.
        server->clearRequestLog();
        rename->click();
        QuestionCard *card = nullptr;
        // Only a card on show is the one just opened, so hidden ones are passed over.
        for (QuestionCard *c : window->findChildren<QuestionCard *>())
            if (!c->isHidden())
                card = c;
        QVERIFY(card && card->line());
        QCOMPARE(card->titleText(), QStringLiteral("Сценическое имя"));
        QCOMPARE(card->bodyText(), QStringLiteral("Новое имя — после одобрения администрацией"));
        QCOMPARE(card->line()->text(), QStringLiteral("Ян"));
        QVERIFY(card->line()->isVisible());
        // The field's rectangle is mapped into the card's coordinates. isVisible() is also true
        // for a field that the layout pushed past the card's edge, and this check catches that.
        QVERIFY(card->card->rect().contains(QRect(card->line()->mapTo(card->card, QPoint(0, 0)), card->line()->size())));
        card->line()->setText(QStringLiteral("  Ян Ветров  "));
        card->answer(QuestionCard::Yes);
        // The caption changes once the answer is in, so after this wait the request is in the log.
        QVERIFY(waitFor([&] { return rename->text() == QStringLiteral("✓  Новое имя ждёт одобрения"); }));
        for (const dev::LoggedRequest &r : server->requestLog())
            if (r.path == QLatin1String("/api/music/me/rename"))
                QCOMPARE(QJsonDocument::fromJson(r.body).object().value("name").toString(), QStringLiteral("Ян Ветров"));
        // The loop above would also pass with no request at all; the count makes sure that there
        // was exactly one.
        QCOMPARE(server->requestCount("POST", QStringLiteral("/api/music/me/rename")), 1);
    }

    void aProfileWithoutItsOwnPhotoOffersNoReset()
    {
        // Neither an own photo nor a pending name, so both the reset button and the line about a
        // new name have to be absent.
        music::Account::instance()->apply(QJsonDocument::fromJson(R"({"isComposer":true,"profile":{"ownAvatar":false}})").object());
        musicui::editProfile(window.get(), {});
        QVERIFY(!button(QStringLiteral("Вернуть снимок профиля")));
        for (QLabel *l : form()->findChildren<QLabel *>())
            QVERIFY(!l->text().startsWith(QStringLiteral("Новое имя")));
    }

    // The account ends (as a refused refresh ends it, from the event loop) while a form's file
    // dialog is open: the form goes with its dialog, the program lives and nothing is picked.
    void theAccountEndingWithAFileDialogOpenTakesTheFormAlong()
    {
        // Made before the form is opened; the check below requires that the form belongs to this
        // session.
        QPointer<AccountSession> session = new AccountSession;
        bool done = false;
        musicui::uploadTrack(window.get(), [&] { done = true; });
        QPointer<musicui::Form> f = form();
        QVERIFY(f && session->owns(f));
        server->clearRequestLog();
        // Queued before the click, so the session ends from the event loop and not from inside the
        // click. With the session as context, the call is dropped if the session is already gone.
        QTimer::singleShot(0, session, [session] { session->end(); });
        // The dialog has to open without blocking: click() returns while it is visible, and the
        // session ends later, when the checks below run the event loop.
        button(QStringLiteral("📎  Файл трека"))->click();
        QPointer<QFileDialog> dialog = f->findChild<QFileDialog *>();
        QVERIFY(dialog && dialog->isVisible());
        QTRY_VERIFY(!f);
        QTRY_VERIFY(!dialog);
        // Leaves time for a late callback or upload to show itself before the checks that nothing
        // was done or sent.
        QTest::qWait(100);
        QVERIFY(!done);
        QCOMPARE(server->requestCount("POST", QStringLiteral("/api/music/tracks")), 0);
    }
};

VORN_TEST_MAIN_WITH(TestMusicForms, QApplication, QStringLiteral("VornArdis"), servicestest::isolate(), (void)0)
#include "tst_musicforms.moc"
