/*
 * Signs the user in either by a QR code, polled until a phone confirms it, or by phone number, SMS
 * code and, for a new number, a name. showStep() moves between the QR page, which is painted by
 * hand, and a card of ordinary widgets that is built when first needed. reset() opens a round and
 * suspend() closes it; both raise the round number, and QR replies that carry an older number are
 * ignored. Both ways in store the session through storeSignIn(), then suspend the view and emit
 * signedIn.
 */
#include "shell/loginview.h"

#include "core/api.h"
#include "core/sessionstore.h"
#include "ui/emoji.h"
#include "ui/theme.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace {

// The wait before a new QR code is asked for, after a request that gave no token or a confirmed
// sign-in that could not be stored.
constexpr int CreateRetryMs = 5000;
constexpr int PollMs = 2000;
// Counted down by a one-second timer; 300 shows as 5:00 on the resend button.
constexpr int ResendSeconds = 300;
constexpr int CardWidth = 440;
// The QR card's size at full scale. The painting uses these units, and qrScale() shrinks the
// result for a short window.
constexpr int QrCardWidth = 420;
constexpr int QrCardHeight = 610;

// Ten digits, as many as the longest number in countries(). A country with more would get a
// placeholder that is too short.
const char *const Sample = "9123456789";

using Done = std::function<void(const Reply &)>;

void anonymous(const QString &verb, const QString &path, const QJsonObject &body, Done done)
{
    Api::instance()->anonymous(verb, path, body, std::move(done));
}

// Both tests are needed: an error text fails the reply whatever its status, and a status outside
// 200 to 299 fails it even without a text.
bool succeeded(const Reply &reply)
{
    return reply.error.isEmpty() && reply.status >= 200 && reply.status < 300;
}

// The flag emoji: each ASCII capital becomes its regional indicator symbol.
QString flagOf(const char *iso)
{
    // R is 0x52, and 0x52 + 0x1F1A5 is 0x1F1F7, the indicator for R. These symbols lie beyond 16
    // bits, hence fromUcs4(). Small letters would land on other symbols, so the table's codes must
    // be capitals.
    QString flag;
    for (const char *c = iso; *c; ++c) {
        const char32_t symbol = char32_t(*c) + 0x1F1A5;
        flag += QString::fromUcs4(&symbol, 1);
    }
    return flag;
}

} // namespace

// The number in each row counts the digits after the dial code. Row order matters: the combo box
// is filled in this order and its index is used to look up a row here, and the first row serves
// when nothing is selected. Two rows share +7, so a dial code alone does not tell the country.
const QList<LoginView::Country> &LoginView::countries()
{
    static const QList<Country> table = {
        {"RU", "Россия", "+7", 10},      {"BY", "Беларусь", "+375", 9},   {"KZ", "Казахстан", "+7", 10},
        {"UZ", "Узбекистан", "+998", 9}, {"UA", "Украина", "+380", 9},    {"KG", "Кыргызстан", "+996", 9},
        {"AM", "Армения", "+374", 8},    {"AZ", "Азербайджан", "+994", 9}, {"TJ", "Таджикистан", "+992", 9},
        {"TM", "Туркменистан", "+993", 8}, {"GE", "Грузия", "+995", 9},
    };
    return table;
}

// Splits the digits into four groups chosen by the country's count: ten give "912 345-67-89", nine
// give "91 234-56-78", and other counts go in pairs, "91 23-45-67". Digits beyond the groups are
// dropped.
QString formatPhone(const QString &digits, int count)
{
    static const int ten[] = {3, 3, 2, 2};
    static const int nine[] = {2, 3, 2, 2};
    static const int other[] = {2, 2, 2, 2};
    const int *groups = count == 10 ? ten : count == 9 ? nine : other;
    static const char *const before[] = {"", " ", "-", "-"};
    QString out;
    int used = 0;
    // Stopping when the digits run out keeps a half-typed number free of a trailing separator:
    // "9123" becomes "912 3", and "912" stays "912".
    for (int g = 0; g < 4 && used < digits.size(); ++g) {
        out += QLatin1String(before[g]);
        out += digits.mid(used, groups[g]);
        used += groups[g];
    }
    return out;
}

QString phonePlaceholder(int count)
{
    return formatPhone(QString::fromLatin1(Sample).left(count), count);
}

// Asks for no code and builds no card: reset() starts the first request, and the methods that can
// run before the card exists test for it.
LoginView::LoginView(QWidget *parent)
    : QWidget(parent)
{
    // Without tracking, move events come only while a button is held, and the cursor would not
    // change over the painted links.
    setMouseTracking(true);
    pollTimer.setInterval(PollMs);
    connect(&pollTimer, &Timer::timeout, this, &LoginView::poll);
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));

    resendTimer.setInterval(1000);
    // Calling showStep() with the current step only refreshes the countdown text. It does not
    // count as entering the step, so the typed code and the focus stay as they are.
    connect(&resendTimer, &Timer::timeout, this, [this] {
        if (resendLeft > 0)
            --resendLeft;
        if (resendLeft == 0)
            resendTimer.stop();
        showStep(step);
    });

    // Above the card and the QR code alike: the trouble with the saved sign-in shows on every step.
    noticeLabel = new QLabel(this);
    noticeLabel->setObjectName(QStringLiteral("notice"));
    noticeLabel->setAlignment(Qt::AlignCenter);
    noticeLabel->setWordWrap(true);
    noticeLabel->hide();

    connect(&Theme::instance(), &Theme::changed, this, &LoginView::applyStyle);
    // Both calls use noticeLabel, so they must come after it is made.
    applyStyle();
    showNotice();
}

LoginView::~LoginView() = default;

void LoginView::ensureCard()
{
    // Made when a phone step first shows: the QR page, which comes first, has no fields, and
    // their styles and fonts would only hold up the first window.
    if (card)
        return;
    card = new QFrame(this);
    card->setObjectName(QStringLiteral("loginCard"));
    auto *box = new QVBoxLayout(card);
    box->setContentsMargins(36, 32, 36, 28);
    box->setSpacing(12);

    titleLabel = new QLabel(card);
    titleLabel->setObjectName(QStringLiteral("title"));
    titleLabel->setAlignment(Qt::AlignCenter);
    hintLabel = new QLabel(card);
    hintLabel->setObjectName(QStringLiteral("hint"));
    hintLabel->setAlignment(Qt::AlignCenter);
    hintLabel->setWordWrap(true);
    box->addWidget(titleLabel);
    box->addWidget(hintLabel);
    box->addSpacing(8);

    phoneRow = new QWidget(card);
    auto *row = new QHBoxLayout(phoneRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Items follow the order of countries(), so an item's index is also its row there. The dial
    // code goes along as item data, where countryDial() reads it.
    country = new QComboBox(phoneRow);
    country->setIconSize(QSize(20, 20));
    country->setFixedWidth(176);
    // The flags come with the phone step (addFlags): the first page is the QR code.
    for (const Country &c : countries())
        country->addItem(QStringLiteral("%1  %2").arg(QLatin1String(c.dial), QString::fromUtf8(c.name)), QString::fromLatin1(c.dial));
    phoneEdit = new QLineEdit(phoneRow);
    phoneEdit->setObjectName(QStringLiteral("phone"));
    phoneEdit->setPlaceholderText(QStringLiteral("Номер телефона"));
    row->addWidget(country);
    row->addWidget(phoneEdit, 1);
    // textEdited is not emitted by setText(), so reformatPhone() can write the formatted number
    // back without calling itself.
    connect(phoneEdit, &QLineEdit::textEdited, this, &LoginView::reformatPhone);
    // Connected after the items are added: the first item moves the index from -1 to 0, and
    // reformatPhone() would then run before the button and the error label exist.
    connect(country, &QComboBox::currentIndexChanged, this, &LoginView::reformatPhone);
    box->addWidget(phoneRow);

    codeEdit = new QLineEdit(card);
    codeEdit->setPlaceholderText(QStringLiteral("Код из SMS"));
    codeEdit->setAlignment(Qt::AlignCenter);
    codeEdit->setMaxLength(6);
    codeEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), codeEdit));
    codeEdit->setObjectName(QStringLiteral("code"));
    box->addWidget(codeEdit);

    nameEdit = new QLineEdit(card);
    nameEdit->setObjectName(QStringLiteral("name"));
    nameEdit->setPlaceholderText(QStringLiteral("Ваше имя"));
    nameEdit->setMaxLength(64);
    box->addWidget(nameEdit);

    errorLabel = new QLabel(card);
    errorLabel->setObjectName(QStringLiteral("error"));
    errorLabel->setAlignment(Qt::AlignCenter);
    errorLabel->setWordWrap(true);
    errorLabel->hide();
    box->addWidget(errorLabel);

    nextButton = new QPushButton(card);
    nextButton->setObjectName(QStringLiteral("next"));
    nextButton->setCursor(Qt::PointingHandCursor);
    nextButton->setMinimumHeight(44);
    box->addWidget(nextButton);

    resendButton = new QPushButton(card);
    resendButton->setObjectName(QStringLiteral("link"));
    // The two link buttons share an object name, and with it a style; the role property tells them
    // apart.
    resendButton->setProperty("role", QStringLiteral("resend"));
    resendButton->setCursor(Qt::PointingHandCursor);
    box->addWidget(resendButton);
    box->addSpacing(8);
    switchButton = new QPushButton(card);
    switchButton->setObjectName(QStringLiteral("link"));
    switchButton->setProperty("role", QStringLiteral("switch"));
    switchButton->setCursor(Qt::PointingHandCursor);
    box->addWidget(switchButton);

    connect(nextButton, &QPushButton::clicked, this, &LoginView::next);
    connect(phoneEdit, &QLineEdit::returnPressed, this, &LoginView::next);
    connect(codeEdit, &QLineEdit::returnPressed, this, &LoginView::next);
    connect(nameEdit, &QLineEdit::returnPressed, this, &LoginView::next);

    phoneEdit->setPlaceholderText(formatPhone(QString::fromLatin1(Sample), 10));

    // The sixth digit sends the code by itself. setBusy() disables the button while a request
    // runs, so the test keeps a second one from starting.
    connect(codeEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text.size() == 6 && nextButton->isEnabled())
            next();
    });
    connect(resendButton, &QPushButton::clicked, this, [this] {
        if (resendLeft == 0)
            sendCode();
    });
    // From the phone step this leads to the QR page; from the code and name steps it leads back to
    // the number.
    connect(switchButton, &QPushButton::clicked, this, [this] { showStep(step == Phone ? Qr : Phone); });

    card->hide();
    // The constructor's styling ran before the card existed, so it is done again here. The notice
    // was made earlier and would lie beneath the new card, so it is raised.
    applyStyle();
    noticeLabel->raise();
}

// With no card, or nothing selected (index -1), the first country counts, as it does in
// countryDial().
int LoginView::countryDigits() const
{
    const int index = country ? std::max(0, country->currentIndex()) : 0;
    return countries().at(std::min(index, int(countries().size()) - 1)).digits;
}

QString LoginView::countryDial() const
{
    if (!country)
        return QString::fromLatin1(countries().constFirst().dial);
    const int index = std::max(0, country->currentIndex());
    return country->itemData(index).toString();
}

// Needs the card, since it writes into the country box.
void LoginView::addFlags()
{
    if (flagsAdded)
        return;
    // Set before the loop, so a flag that has no picture is not looked up again on every visit;
    // its row just keeps its text.
    flagsAdded = true;
    const QList<Country> &table = countries();
    for (int i = 0; i < int(table.size()) && i < country->count(); ++i) {
        // The flag is the pair of regional indicators of the country's letters.
        const QImage flag = emojiImage(flagOf(table.at(i).iso));
        if (!flag.isNull())
            country->setItemIcon(i, QIcon(QPixmap::fromImage(flag)));
    }
}

void LoginView::reset()
{
    // From here on, replies and retry timers of the earlier round find a different number and do
    // nothing.
    ++round;
    active = true;
    // A reply from an older round returns before it clears this flag. Left set, it would stop
    // poll() for good.
    polling = false;
    qrToken.clear();
    qr = QrCode();
    if (step != Qr)
        showStep(Qr); // the token being empty, this asks for a new one
    // Needed when the QR page was already showing and showStep() was skipped. When showStep() has
    // asked too, askingRound makes one request of the two.
    create();
    showNotice();
    const QStringList args = QCoreApplication::arguments();
    // The code request queued above still runs, but its reply does not start polling while the
    // phone step shows.
    if (args.contains(QStringLiteral("--login-phone")))
        showStep(Phone);
    const QString digitsOption = QStringLiteral("--login-digits=");
    for (const QString &arg : args) {
        if (arg.startsWith(digitsOption)) {
            ensureCard();
            // The digits go through the same formatting as typed ones: --login-digits=9123456789
            // shows as 912 345-67-89 for a ten-digit country.
            phoneEdit->insert(arg.mid(digitsOption.size()));
            reformatPhone();
        }
    }
}

// The step, the token and the card stay as they are; the next reset() clears the token and returns
// to the QR page.
void LoginView::suspend()
{
    ++round;
    active = false;
    polling = false;
    pollTimer.stop();
}

// The field holds formatted text, so the digits are taken from it afresh each time. Without a card
// there are none.
QString LoginView::phoneDigits() const
{
    static const QRegularExpression nonDigit(QStringLiteral("\\D"));
    return phoneEdit ? phoneEdit->text().remove(nonDigit) : QString();
}

void LoginView::reformatPhone()
{
    const int n = countryDigits();
    QString d = phoneDigits();
    const QString dial = countryDial().mid(1);
    // A pasted full number loses its prefix only when it is too long. For +7, "+7 912 345-67-89"
    // gives 11 digits and the leading 7 goes; "8 912 345-67-89" loses its 8 in the next branch. A
    // number of exactly n digits is kept even if it starts like the dial code.
    if (d.size() > n && !dial.isEmpty() && d.startsWith(dial))
        d.remove(0, dial.size());
    else if (d.size() > n && dial == QLatin1String("7") && d.startsWith(QLatin1Char('8')))
        d.remove(0, 1);
    // Comes after the prefix is cut: the other way round, a full pasted number would keep its
    // prefix and lose its last digits.
    d.truncate(n);
    const QString formatted = formatPhone(d, n);
    // setText() moves the cursor to the end and clears the undo history, so it is skipped when the
    // text is already right.
    if (phoneEdit->text() != formatted)
        phoneEdit->setText(formatted);
    phoneEdit->setPlaceholderText(phonePlaceholder(n));
    nextButton->setEnabled(d.size() == n);
    if (errorLabel->isVisible())
        errorLabel->hide();
}

// Called both to change the step and to refresh the current one. Texts, visibility and button
// states are set each time; focus and clearing belong to entering a step.
void LoginView::showStep(int s)
{
    const int previous = step;
    step = s;
    if (s != Qr)
        ensureCard();
    if (card)
        card->setVisible(s != Qr);
    if (s != Qr) {
        // The token is kept, so coming back to the QR page goes on polling the same code. If it
        // has been cleared meanwhile, a new one is asked for.
        pollTimer.stop();
        phoneRow->setVisible(s == Phone);
        codeEdit->setVisible(s == Code);
        resendButton->setVisible(s == Code);
        nameEdit->setVisible(s == Name);
        const bool entering = previous != s;
        if (s == Phone) {
            addFlags();
            titleLabel->setText(QStringLiteral("Вход по номеру"));
            hintLabel->setText(QStringLiteral("Укажите страну и номер телефона — пришлём код в SMS"));
            nextButton->setText(QStringLiteral("Получить код"));
            // The number may still be in the field when the user returns to change it, so the
            // button follows what is there.
            nextButton->setEnabled(phoneDigits().size() == countryDigits());
            switchButton->setText(QStringLiteral("Войти по QR-коду"));
            if (entering) {
                phoneEdit->setFocus(Qt::OtherFocusReason);
                errorLabel->hide();
            }
        } else if (s == Code) {
            titleLabel->setText(QStringLiteral("Код из SMS"));
            hintLabel->setText(QStringLiteral("Отправили код на %1").arg(phone));
            nextButton->setText(QStringLiteral("Войти"));
            nextButton->setEnabled(true);
            switchButton->setText(QStringLiteral("Изменить номер"));
            // Without this test each tick of the countdown would wipe the digits being typed.
            if (entering) {
                codeEdit->clear();
                codeEdit->setFocus(Qt::OtherFocusReason);
                errorLabel->hide();
            }
        } else if (s == Name) {
            titleLabel->setText(QStringLiteral("Как вас зовут?"));
            hintLabel->setText(QStringLiteral("Номер %1 ещё не зарегистрирован. Укажите имя — его увидят собеседники").arg(phone));
            nextButton->setText(QStringLiteral("Зарегистрироваться"));
            nextButton->setEnabled(true);
            switchButton->setText(QStringLiteral("Изменить номер"));
            // The code field is hidden but not cleared: registration sends the same code again
            // together with the name.
            if (entering) {
                nameEdit->setFocus(Qt::OtherFocusReason);
                errorLabel->hide();
            }
        }
        resendButton->setEnabled(resendLeft == 0);
        // The seconds are padded to two digits: 65 left reads 1:05.
        resendButton->setText(resendLeft == 0
                                  ? QStringLiteral("Отправить код ещё раз")
                                  : QStringLiteral("Отправить ещё раз через %1:%2")
                                        .arg(resendLeft / 60)
                                        .arg(resendLeft % 60, 2, 10, QLatin1Char('0')));
        // Done last, because the texts and the visible fields decide the card's height.
        placeCard();
    } else if (previous != Qr) {
        if (errorLabel)
            errorLabel->hide();
        // Out of sight (signed in meanwhile) nothing is asked: the next reset does it.
        if (active && qrToken.isEmpty())
            create();
        else if (active)
            pollTimer.start();
    }
    update();
}

// The button, the Return key and the sixth digit of the code all arrive here, so one test of the
// button holds them all back while a request runs.
void LoginView::next()
{
    if (!nextButton || !nextButton->isEnabled())
        return;
    switch (step) {
    case Phone: {
        const QString digits = phoneDigits();
        if (digits.size() == countryDigits()) {
            // Kept with its dial code, as in +79123456789. The later steps send this value and do
            // not read the field again.
            phone = countryDial() + digits;
            sendCode();
        } else {
            showError(QStringLiteral("В номере должно быть %1 цифр после %2").arg(countryDigits()).arg(countryDial()));
        }
        break;
    }
    case Code: {
        if (codeEdit->text().size() != 6) {
            showError(QStringLiteral("Код — 6 цифр"));
            break;
        }
        setBusy(true);
        // A known number signs in with the code at once. For a new one the code is only checked,
        // and the name step then registers with it.
        const QString path = userExists ? QStringLiteral("/auth/phone/otp-login") : QStringLiteral("/auth/phone/check-code");
        // Copied so that the reply is read according to the path it was asked on, even if another
        // sendCode() has changed userExists since.
        const bool login = userExists;
        // The view may be destroyed before the reply comes; the guarded pointer is then null.
        QPointer<LoginView> self(this);
        anonymous(QStringLiteral("POST"), path, {{"phone", phone}, {"code", codeEdit->text()}}, [self, login](const Reply &reply) {
            if (!self)
                return;
            if (login) {
                self->finishPhoneSignIn(reply);
            } else if (succeeded(reply)) {
                // The fields are enabled first, since a disabled name field would not accept the
                // focus that showStep() gives it.
                self->setBusy(false);
                self->showStep(Name);
            } else {
                self->showError(reply.errorText());
            }
        });
        break;
    }
    case Name: {
        const QString name = nameEdit->text().trimmed();
        if (name.isEmpty()) {
            showError(QStringLiteral("Укажите имя"));
            break;
        }
        setBusy(true);
        QPointer<LoginView> self(this);
        anonymous(QStringLiteral("POST"), QStringLiteral("/auth/phone/otp-register"),
                  {{"phone", phone}, {"code", codeEdit->text()}, {"displayName", name}}, [self](const Reply &reply) {
                      if (self)
                          self->finishPhoneSignIn(reply);
                  });
        break;
    }
    default:
        break;
    }
}

// Serves the first sending and the repeats alike. It sends the stored phone, so next() must have
// set that before.
void LoginView::sendCode()
{
    ensureCard();
    setBusy(true);
    errorLabel->hide();
    QPointer<LoginView> self(this);
    anonymous(QStringLiteral("POST"), QStringLiteral("/auth/phone/start"), {{"phone", phone}}, [self](const Reply &reply) {
        if (!self)
            return;
        if (!succeeded(reply)) {
            self->showError(reply.errorText());
            return;
        }
        self->setBusy(false);
        self->userExists = reply.data().toObject().value(QStringLiteral("userExists")).toBool(false);
        // The countdown starts only once a code has been sent, so a failed attempt can be repeated
        // at once.
        self->resendLeft = ResendSeconds;
        self->resendTimer.start();
        // showStep() clears the field only on entering the step. On a repeat the step is already
        // Code, so the old digits are cleared here.
        if (self->step == Code)
            self->codeEdit->clear();
        self->showStep(Code);
    });
}

// Returns true only if the reply held a user id and both tokens and the session holds both tokens
// after saving. The callers must not emit signedIn on false.
bool LoginView::storeSignIn(const QJsonObject &auth)
{
    const QString userId = auth.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
    const QString access = auth.value(QStringLiteral("accessToken")).toString();
    const QString refresh = auth.value(QStringLiteral("refreshToken")).toString();
    // A half sign-in would overwrite a working session with one that cannot be renewed.
    if (userId.isEmpty() || access.isEmpty() || refresh.isEmpty())
        return false;
    SessionStore &session = SessionStore::instance();
    session.save(access, refresh, userId);
    session.dropParked(userId);
    return !session.accessToken.isEmpty() && !session.refreshToken.isEmpty();
}

// The common end of signing in with a code and of registering.
void LoginView::finishPhoneSignIn(const Reply &reply)
{
    if (!succeeded(reply)) {
        showError(reply.errorText());
        return;
    }
    if (!storeSignIn(reply.data().toObject())) {
        showError(QStringLiteral("Сервер не выдал ключи входа. Попробуйте ещё раз"));
        return;
    }
    // The card outlives the sign-in, so its fields are unlocked and emptied and the countdown is
    // dropped for the next use.
    setBusy(false);
    resendTimer.stop();
    resendLeft = 0;
    if (card) {
        phoneEdit->clear();
        codeEdit->clear();
        nameEdit->clear();
    }
    // Must come before showStep(Qr): while the view is active, that call would ask for a new code
    // or start polling again.
    suspend();
    showStep(Qr);
    // Emitted last, when the state is settled, because a directly connected slot runs inside this
    // line.
    emit signedIn();
}

void LoginView::create()
{
    qrStatus = QStringLiteral("Получаем код…");
    update();
    // Asked on the event loop's next turn, once however often a round asks before then. At the
    // start that is after the window has been asked to show: the program's first request sets up
    // the network (its thread, its plugins, its headers) while the display maps the window rather
    // than before the window is asked to show.
    if (askingRound == round)
        return;
    askingRound = round;
    QMetaObject::invokeMethod(this, &LoginView::askForCode, Qt::QueuedConnection);
}

// Taking the number out first lets a later create() of the same round ask again. If a round is
// queued and reset() queues another, the first call takes the new number and sends the request;
// the second finds -1 and returns.
void LoginView::askForCode()
{
    const int asked = std::exchange(askingRound, -1);
    if (asked != round)
        return; // reset again or out of sight meanwhile: that round asks for itself
    QPointer<LoginView> self(this);
    anonymous(QStringLiteral("POST"), QStringLiteral("/auth/qr/create"), {}, [self, asked](const Reply &reply) {
        if (!self || asked != self->round)
            return;
        const QString token = reply.data().toObject().value(QStringLiteral("token")).toString();
        // A reply without a token counts as a failure: its error text takes the place of the
        // status, and a new try follows after CreateRetryMs unless the round has ended.
        if (token.isEmpty()) {
            self->qrStatus = reply.errorText();
            self->update();
            Timer::singleShot(CreateRetryMs, self, [self, asked] {
                if (self && asked == self->round)
                    self->create();
            });
            return;
        }
        // The phone scans the prefix and the token together: the token "abc" is encoded as
        // "qr:abc".
        QrCode code = qrEncode(QByteArray("qr:") + token.toUtf8());
        if (code.isEmpty()) {
            // Nothing a phone could scan: say so rather than show an empty box that "waits".
            self->qrToken.clear();
            self->qr = QrCode();
            self->qrStatus = QStringLiteral("Не получилось показать QR-код. Войдите по номеру телефона");
            self->pollTimer.stop();
            self->update();
            return;
        }
        // The token and the picture change together, so the code being polled is the one on the
        // screen.
        self->qrToken = token;
        self->qr = std::move(code);
        self->qrStatus = QStringLiteral("Ждём подтверждения…");
        // If the user has gone to the phone step meanwhile, showStep() starts the timer on the way
        // back.
        if (self->active && self->step == Qr)
            self->pollTimer.start();
        self->update();
    });
}

// The polling flag keeps requests from piling up when a reply takes longer than the timer's
// interval; such ticks are skipped.
void LoginView::poll()
{
    if (qrToken.isEmpty() || polling || !active || step != Qr)
        return;
    polling = true;
    const QString asked = qrToken;
    const int askedRound = round;
    QPointer<LoginView> self(this);
    anonymous(QStringLiteral("GET"), QStringLiteral("/auth/qr/poll/") + QString::fromLatin1(QUrl::toPercentEncoding(asked)), {},
              [self, asked, askedRound](const Reply &reply) {
                  if (!self)
                      return;
                  // The flag is left alone here: suspend() or reset() has already cleared it, and
                  // a poll of the new round may have set it again.
                  if (askedRound != self->round)
                      return; // the page was reset or left meanwhile
                  // Cleared before the token is compared. A reply about a replaced token would
                  // otherwise leave the new one without polling.
                  self->polling = false;
                  if (asked != self->qrToken)
                      return;
                  const QJsonObject data = reply.data().toObject();
                  const QString status = data.value(QStringLiteral("status")).toString();
                  // A status other than confirmed or expired, or none at all, changes nothing, and
                  // the next tick asks again.
                  if (status == QLatin1String("confirmed")) {
                      self->pollTimer.stop();
                      if (!self->storeSignIn(data.value(QStringLiteral("auth")).toObject())) {
                          // The ticket is spent; offer a fresh code instead of a dead one.
                          self->qrToken.clear();
                          self->qrStatus = QStringLiteral("Не получилось войти. Получаем новый код…");
                          self->update();
                          // The pause leaves the message readable, since create() replaces it. On
                          // another step nothing is asked: the token is empty, so showStep(Qr)
                          // will ask.
                          Timer::singleShot(CreateRetryMs, self, [self, askedRound] {
                              if (self && askedRound == self->round && self->step == Qr)
                                  self->create();
                          });
                          return;
                      }
                      self->suspend();
                      emit self->signedIn();
                  } else if (status == QLatin1String("expired")) {
                      // On the QR page a new code is asked for at once. Elsewhere clearing the
                      // token is enough, as the return to the page asks for one.
                      self->pollTimer.stop();
                      if (self->step == Qr)
                          self->create();
                      else
                          self->qrToken.clear();
                  }
              });
}

// Locks the button and the fields while a request runs. Without a card there is nothing to lock.
void LoginView::setBusy(bool busy)
{
    if (!card)
        return;
    nextButton->setEnabled(!busy);
    phoneEdit->setEnabled(!busy);
    codeEdit->setEnabled(!busy);
    nameEdit->setEnabled(!busy);
    country->setEnabled(!busy);
    // A field loses the focus when it is disabled, so the code field gets it back for another try.
    if (!busy && step == Code)
        codeEdit->setFocus(Qt::OtherFocusReason);
}

void LoginView::showError(const QString &text)
{
    ensureCard();
    // Unlocks the fields so the user can correct the input; callers need not do it themselves. The
    // card is placed again below because the error line makes it taller.
    setBusy(false);
    errorLabel->setText(text);
    errorLabel->show();
    placeCard();
}

void LoginView::placeCard()
{
    // A hidden card is placed when a step shows it: its size asks for every field's style and font.
    if (card && !card->isHidden()) {
        // The card is at least 360 high and starts no higher than 24. At height 800 a card of 400
        // starts at 200; at height 400 one of 380 would start at 10 and is moved to 24.
        const int h = std::max(card->sizeHint().height(), 360);
        card->setGeometry((width() - CardWidth) / 2, std::max((height() - h) / 2, 24), CardWidth, h);
    }
    if (!noticeLabel)
        return;
    // In a view 1000 wide the notice is 600 wide and starts at 200; at 500 it is 468 wide and
    // starts at 16. Its text wraps, so the height must be asked for this width.
    const int noticeWidth = std::min(width() - 32, CardWidth + 160);
    noticeLabel->setGeometry((width() - noticeWidth) / 2, 12, noticeWidth,
                             noticeLabel->heightForWidth(noticeWidth));
}

QString LoginView::notice() const
{
    // isVisibleTo() answers for the label within this view, so the text is reported even while the
    // view itself is hidden.
    return noticeLabel->isVisibleTo(this) ? noticeLabel->text() : QString();
}

void LoginView::showNotice()
{
    const QString text = SessionStore::instance().problem;
    // The text is set before the notice is placed, since its height depends on it. An empty
    // problem hides the label.
    noticeLabel->setText(text);
    noticeLabel->setVisible(!text.isEmpty());
    noticeLabel->raise();
    placeCard();
}

void LoginView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCard();
}

// Runs for the constructor, for a new card and for a theme change, so it must work with and
// without a card.
void LoginView::applyStyle()
{
    const Theme &t = Theme::instance();
    if (card)
        card->setStyleSheet(QStringLiteral(
        "QFrame#loginCard { background: %1; border-radius: 24px; }QLabel#title { color: %2; font-size: 24px; font-weight: 700; }"
        "QLabel#hint { color: %3; font-size: 14px; }QLabel#error { color: %4; font-size: 13px; }"
        "QLineEdit, QComboBox { background: %5; color: %2; border: 1px solid %6; border-radius: 10px; padding: 10px 12px; font-size: 16px; }"
        "QLineEdit:focus, QComboBox:focus { border-color: %7; }QLineEdit#code { font-size: 22px; letter-spacing: 6px; }"
        "QComboBox::drop-down { border: none; width: 18px; }QComboBox QAbstractItemView { background: %5; color: %2; selection-background-color: %7; }"
        "QPushButton#next { background: %7; color: %8; border: none; border-radius: 10px; font-size: 15px; font-weight: 600; }"
        "QPushButton#next:disabled { background: %6; color: %3; }"
        "QPushButton#link { background: transparent; color: %7; border: none; font-size: 14px; padding: 4px; }"
        "QPushButton#link:disabled { color: %3; }")
                            .arg(t.panel.name(), t.text.name(), t.muted.name(), t.danger.name(), t.window.name(),
                                 t.border.name(), t.accent.name(), t.onAccent.name()));
    // The label is a child of the view, not of the card, and so the card's style sheet does not
    // reach it.
    noticeLabel->setStyleSheet(
        QStringLiteral("QLabel#notice { background: %1; color: %2; border: 1px solid %2; border-radius: 12px; "
                       "padding: 10px 14px; font-size: 13px; }")
            .arg(t.panel.name(), t.danger.name()));
    update();
}

qreal LoginView::qrScale() const
{
    // A window shorter than the card would cut off the phone link: the card shrinks to fit,
    // down to two thirds of its size. At its full size the layout is the designed one.
    const qreal minTop = returnName.isEmpty() ? 24.0 : 64.0;
    // Without the return pill, a height of 642 or more gives 1 (24 + 610 + 8). A height of 500
    // gives 468 / 610, about 0.77, and 400 stops at 0.66.
    return std::clamp((height() - minTop - 8) / QrCardHeight, 0.66, 1.0);
}

QRectF LoginView::qrCardRect() const
{
    const qreal s = qrScale();
    const qreal left = (width() - QrCardWidth * s) * 0.5;
    // With the return pill at the top left the card keeps clear of it.
    const qreal minTop = returnName.isEmpty() ? 24.0 : 64.0;
    // At height 500 the scaled card is 468 high. Centring would put its top at 16, so it is moved
    // down to 24, which leaves 8 below it.
    const qreal top = std::max((height() - QrCardHeight * s) * 0.5, minTop);
    return QRectF(left, top, QrCardWidth * s, QrCardHeight * s);
}

// The clickable area of the painted link, in the view's own coordinates. Its 60, 56, 300 and 34
// repeat the rectangle drawn in paintEvent() and must change together with it.
QRectF LoginView::phoneLinkRect() const
{
    const QRectF c = qrCardRect();
    const qreal s = qrScale();
    return QRectF(c.left() + 60 * s, c.bottom() - 56 * s, 300 * s, 34 * s);
}

// Measured with the font and text that paintEvent() draws; the extra 36 leaves 18 on either side.
QRectF LoginView::returnRect() const
{
    const QFontMetricsF fm(Theme::instance().font(14, 600));
    const qreal w = fm.horizontalAdvance(QStringLiteral("←  Вернуться к «%1»").arg(returnName));
    return QRectF(20, 16, w + 36, 38);
}

// On the phone steps only the background and the return pill are painted here; the card's widgets
// draw themselves.
void LoginView::paintEvent(QPaintEvent *)
{
    const Theme &t = Theme::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), t.window);

    if (step == Qr) {
        // Drawn in the card's own coordinates, scaled when the window is too short for it.
        const QRectF placed = qrCardRect();
        p.save();
        p.translate(placed.topLeft());
        p.scale(qrScale(), qrScale());
        const QRectF c(0, 0, QrCardWidth, QrCardHeight);
        p.setPen(Qt::NoPen);
        p.setBrush(t.panel);
        p.drawRoundedRect(c, 24, 24);

        p.setPen(t.text);
        p.setFont(t.font(24, 700));
        p.drawText(QRectF(c.left(), c.top() + 32, QrCardWidth, 34), Qt::AlignCenter, QStringLiteral("Вход по QR-коду"));
        p.setPen(t.muted);
        p.setFont(t.font(14, 400));
        p.drawText(QRectF(c.left() + 32, c.top() + 70, 356, 40), Qt::AlignCenter | Qt::TextWordWrap,
                   QStringLiteral("Отсканируйте код телефоном, на котором вы уже вошли в ВорнАрдис"));

        const int n = qr.size;
        // Modules are a whole number of units wide, so the code may come out a little under 256:
        // 29 modules take 8 each, 232 in all, in a white box of 264. With no code the box stays
        // empty at full size.
        const int m = n > 0 ? 256 / n : 8;
        const int e = n > 0 ? n * m : 256;
        const QRectF boxRect(std::round(c.center().x() - e * 0.5 - 16), c.top() + 126, e + 32, e + 32);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(boxRect, 16, 16);
        if (n > 0) {
            // Smoothing would blur the module edges when the card is scaled, so it is off for the
            // squares and on again for what follows.
            p.setRenderHint(QPainter::Antialiasing, false);
            const int x0 = int(boxRect.left() + 16);
            const int y0 = int(boxRect.top() + 16);
            for (int r = 0; r < n; ++r)
                for (int col = 0; col < n; ++col)
                    if (qr.dark(r, col))
                        p.fillRect(x0 + m * col, y0 + m * r, m, m, Qt::black);
            p.setRenderHint(QPainter::Antialiasing, true);
        }
        p.setPen(t.muted);
        p.setFont(t.font(13, 400));
        p.drawText(QRectF(c.left(), boxRect.bottom() + 14, QrCardWidth, 20), Qt::AlignCenter, qrStatus);

        p.setPen(t.subtext);
        const QString lines[] = {QStringLiteral("1. Откройте ВорнАрдис на телефоне"),
                                 QStringLiteral("2. Профиль → Устройства → Подключить устройство"),
                                 QStringLiteral("3. Наведите камеру на этот код")};
        // The steps keep their column; a wider font than the design's steps down until they fit.
        QFont stepFont = t.font(14, 400);
        // Tries 14, 13 and 12; if even 12 is too wide, 12 is used.
        for (int px = 14; px > 11; --px) {
            stepFont = t.font(px, 400);
            const QFontMetricsF fm(stepFont);
            qreal widest = 0;
            for (const QString &line : lines)
                widest = std::max(widest, fm.horizontalAdvance(line));
            if (widest <= 340)
                break;
        }
        p.setFont(stepFont);
        qreal y = boxRect.bottom() + 50;
        for (const QString &line : lines) {
            p.drawText(QRectF(c.left() + 40, y, 340, 22), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += 26;
        }
        p.setPen(t.accent);
        p.setFont(t.font(15, 600));
        p.drawText(QRectF(c.left() + 60, c.bottom() - 56, 300, 34), Qt::AlignCenter, QStringLiteral("Войти по номеру телефона"));
        // The return pill is drawn after this, in the view's coordinates and at full size, to
        // match returnRect().
        p.restore();
    }

    if (!returnName.isEmpty()) {
        const QRectF r = returnRect();
        p.setPen(Qt::NoPen);
        p.setBrush(t.panel);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setPen(t.accent);
        p.setFont(t.font(14, 600));
        p.drawText(r, Qt::AlignCenter, QStringLiteral("←  Вернуться к «%1»").arg(returnName));
    }
}

// The links are painted rather than widgets, so the pointer is compared with their rectangles by
// hand.
void LoginView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    const bool overReturn = !returnName.isEmpty() && returnRect().contains(pos);
    const bool overLink = step == Qr && phoneLinkRect().contains(pos);
    setCursor(overReturn || overLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void LoginView::mousePressEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    // The pill works on every step as long as a name is set, while the phone link counts only on
    // the QR page.
    if (!returnName.isEmpty() && returnRect().contains(pos)) {
        emit returnAsked();
        return;
    }
    if (step == Qr && phoneLinkRect().contains(pos))
        showStep(Phone);
}
