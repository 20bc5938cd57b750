#pragma once

#include "core/clock.h"
#include "shell/qrcode.h"

#include <QRectF>
#include <QWidget>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class Reply;

// The sign-in page: a QR code to scan with a phone that is already signed in, or the phone
// number with an SMS code (and a name for a number that has no account yet).
class LoginView : public QWidget
{
    Q_OBJECT
public:
    enum Step { Qr = 0, Phone = 1, Code = 2, Name = 3 };

    struct Country
    {
        const char *iso;
        const char *name;
        const char *dial;
        int digits;
    };
    static const QList<Country> &countries();

    explicit LoginView(QWidget *parent = nullptr);
    ~LoginView() override;

    // Each time the page is shown: a fresh QR code, and the test options of the command line.
    void reset();
    // The page went out of sight (the main page took over): no more polling, no stray sign-in.
    void suspend();

    int currentStep() const { return step; }
    QString currentQrToken() const { return qrToken; }
    const QrCode &qrCode() const { return qr; }
    QString qrStatusText() const { return qrStatus; }
    bool isPolling() const { return pollTimer.isActive(); }
    int resendSeconds() const { return resendLeft; }
    // Where "Войти по номеру телефона" sits on the QR card, in page coordinates.
    QRectF phoneLinkArea() const { return phoneLinkRect(); }
    // What the page tells about the saved sign-in (a damaged file, a key that cannot be used);
    // empty when there is nothing to tell.
    QString notice() const;

    // Name of the parked account the user may go back to; the main window writes it.
    QString returnName;

Q_SIGNALS:
    void signedIn();
    void returnAsked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void next();
    void sendCode();
    void create();
    void askForCode();
    void poll();
    void showStep(int step);
    void setBusy(bool busy);
    void showError(const QString &text);
    void placeCard();
    void addFlags();
    void ensureCard();
    void showNotice();
    void applyStyle();
    QString phoneDigits() const;
    void reformatPhone();
    int countryDigits() const;
    QString countryDial() const;
    void finishPhoneSignIn(const Reply &reply);
    // Stores a sign-in the service handed out; false (nothing stored) when it is incomplete.
    bool storeSignIn(const QJsonObject &auth);
    qreal qrScale() const;
    QRectF qrCardRect() const;
    QRectF phoneLinkRect() const;
    QRectF returnRect() const;

    QString qrToken;
    QrCode qr;
    QString qrStatus;
    Timer pollTimer;
    bool polling = false;
    bool flagsAdded = false;
    int step = Qr;
    bool userExists = false;
    QString phone;
    int resendLeft = 0;
    Timer resendTimer;
    // Bumped whenever the page is reset or leaves sight: replies and retries of an older round
    // are dropped, so nothing signs in behind the main page.
    int round = 0;
    int askingRound = -1; // the round whose code request waits for the event loop's next turn
    bool active = false;

    QFrame *card = nullptr;
    QLabel *titleLabel = nullptr;
    QLabel *hintLabel = nullptr;
    QLabel *errorLabel = nullptr;
    QLabel *noticeLabel = nullptr;
    QWidget *phoneRow = nullptr;
    QComboBox *country = nullptr;
    QLineEdit *phoneEdit = nullptr;
    QLineEdit *codeEdit = nullptr;
    QLineEdit *nameEdit = nullptr;
    QPushButton *nextButton = nullptr;
    QPushButton *switchButton = nullptr;
    QPushButton *resendButton = nullptr;
};

// "9123456789" with 10 digits → "912 345-67-89"; the groups follow the country's length.
QString formatPhone(const QString &digits, int count);
// The sample number in the country's format, for the empty field.
QString phonePlaceholder(int count);
