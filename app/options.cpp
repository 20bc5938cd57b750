/*
 * Keeps one table of command-line options and answers from it: usage() lays it out as the help
 * text, and firstUnknown() checks arguments against the same entries, so an option added to the
 * table is both listed and accepted. Nothing here stores a value or acts on an option; the callers
 * do that with the arguments they hold.
 */
#include "app/options.h"

#include <algorithm>
#include <cstring>

namespace {

struct Option
{
    // The final "=" also picks the match rule in firstUnknown(): with it the name is a prefix,
    // without it the whole argument must equal the name.
    const char *name; // ends in "=" when a value follows
    // Placeholder for the help text, empty for a plain switch; firstUnknown() does not check a
    // given value against it.
    const char *value;
    const char *what;
};

// Everything the program and its windows read, in the order the help shows them.
constexpr Option known[] = {
    {"--help", "", "этот список; также -h"},
    {"--version", "", "версия программы"},
    {"--tray", "", "запуск свёрнутым в трей (так запускает автозапуск)"},
    {"--grab=", "ФАЙЛ", "через 5 с сохранить снимок главного окна в ФАЙЛ и выйти"},
    {"--update-manifest=", "ФАЙЛ|АДРЕС", "откуда читать описание обновления"},
    {"--login-phone", "", "тестовые папки данных и вход по номеру телефона"},
    {"--login-qr", "", "тестовые папки данных и вход по QR-коду"},
    {"--login-digits=", "ЦИФРЫ", "ввести номер на странице входа"},
    {"--open=", "ЧАТ", "открыть чат по названию или началу его id"},
    {"--then-open=", "ЧАТ", "через 2 с после --open= открыть ещё один чат"},
    {"--info", "", "вместе с --open= открыть профиль чата"},
    {"--search=", "ТЕКСТ", "искать ТЕКСТ в списке чатов"},
    {"--toast=", "ТЕКСТ", "показать всплывающее сообщение"},
    {"--notify=", "ЧАТ", "показать проверочное уведомление от чата"},
    {"--compose=", "ФАЙЛ;ФАЙЛ", "открыть редактор истории с этими файлами"},
    {"--call=", "[video:]ИМЯ", "позвонить собеседнику личного чата"},
    {"--call-preview=", "СОСТОЯНИЕ", "показать окно звонка: preview, ringing или talking"},
    {"--call-selftest=", "ФАЙЛ", "проверить звонок и записать журнал в ФАЙЛ"},
    {"--group-test=", "ФАЙЛ", "проверить групповой звонок и записать журнал в ФАЙЛ"},
    {"--screen-picker", "", "открыть выбор экрана для показа"},
    {"--grab-settings=", "ФАЙЛ[|СТРАНИЦА]", "сохранить снимок настроек"},
    {"--grab-manage=", "ФАЙЛ[|СТРАНИЦА]", "вместе с --open= сохранить снимок управления чатом"},
    {"--grab-app=", "ФАЙЛ", "открыть мини-приложение бота и сохранить его снимок"},
    {"--grab-emoji=", "ФАЙЛ", "открыть панель эмодзи и сохранить её снимок"},
    {"--tray-quit-test", "", "закрыть окно и выйти через меню трея"},
    {"--report-start=", "ФАЙЛ|-", "записать, чем кончился запуск, и выйти"},
    {"--self-delete-test", "", "отправить и удалить проверочное сообщение"},
    {"--play-video=", "АДРЕС", "открыть видео в просмотре"},
    {"--play-inline=", "АДРЕС", "проиграть звук"},
    {"--drop-last", "", "убрать последнее сообщение открытого чата"},
    {"--dissolve-last=", "N", "растворить последние N сообщений"},
    {"--select-last=", "N", "выделить последние N сообщений"},
    {"--speak-last", "", "прочитать вслух последнее сообщение"},
    {"--attach=", "ФАЙЛ|ФАЙЛ", "приложить файлы к сообщению"},
    {"--updated=", "ВЕРСИЯ", "ставит установщик после обновления; не читается"},
};

} // namespace

namespace options {

QString usage()
{
    QString text = QStringLiteral("Использование: VornArdis [параметры]\n");
    int width = 0;
    // Two passes, since the column width is known only once each name is joined to its
    // placeholder. The longest pair, --grab-settings= (16 characters) with its placeholder (15),
    // gives width 31, so descriptions start after 2 + 33 characters.
    QStringList left;
    for (const Option &o : known) {
        left.append(QString::fromUtf8(o.name) + QString::fromUtf8(o.value));
        // Measured on the decoded text: a Cyrillic placeholder has more UTF-8 bytes than
        // characters.
        width = std::max(width, int(left.last().size()));
    }
    // left was filled in table order, so i stands for the same option in both.
    for (qsizetype i = 0; i < left.size(); ++i)
        text += QStringLiteral("  ") + left.at(i).leftJustified(width + 2) + QString::fromUtf8(known[i].what)
                + QLatin1Char('\n');
    return text;
}

bool asksForHelp(const char *argument)
{
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

QString firstUnknown(const QStringList &arguments)
{
    for (const QString &arg : arguments) {
        if (!arg.startsWith(QLatin1Char('-')))
            continue;
        // The table mentions -h only inside a description, so it has to be accepted here.
        bool found = arg == QLatin1String("-h");
        for (const Option &o : known) {
            const QLatin1String name(o.name);
            // "--grab=a.png" matches the entry "--grab=", while "--grab" without a value and
            // "--tray=1" match nothing and are returned as unknown.
            if (name.endsWith(QLatin1Char('=')) ? arg.startsWith(name) : arg == name) {
                found = true;
                break;
            }
        }
        if (!found)
            return arg;
    }
    return {};
}

} // namespace options
