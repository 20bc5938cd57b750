#include "music/musicview.h"

#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

MusicView::MusicView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("musicView"));
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(24, 16, 24, 24);
    box->setSpacing(12);
    auto *head = new QHBoxLayout;
    title = new QLabel(this);
    title->setObjectName(QStringLiteral("musicTitle"));
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("musicClose"));
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QPushButton::clicked, this, &MusicView::closed);
    head->addWidget(title, 1);
    head->addWidget(close);
    box->addLayout(head);
    body = new QLabel(this);
    body->setObjectName(QStringLiteral("musicBody"));
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    box->addWidget(body, 1);
    connect(&Theme::instance(), &Theme::changed, this, &MusicView::applyStyle);
    applyStyle();
    showHome();
}

void MusicView::showHome()
{
    composerId.clear();
    title->setText(QStringLiteral("Музыка"));
    body->setText(QStringLiteral("Здесь будут подборки, исполнители и ваши треки."));
}

void MusicView::openComposer(const QString &id)
{
    composerId = id;
    title->setText(QStringLiteral("Исполнитель"));
    body->setText(QStringLiteral("Страница исполнителя откроется здесь."));
}

void MusicView::applyStyle()
{
    const Theme &t = Theme::instance();
    setStyleSheet(QStringLiteral("#musicView { background: %1; }#musicTitle { color: %2; font-size: 22px; font-weight: 700; }"
                                 "#musicBody { color: %3; font-size: 14px; }"
                                 "#musicClose { background: transparent; color: %4; border: none; font-size: 14px; padding: 4px 8px; }")
                      .arg(t.window.name(), t.text.name(), t.muted.name(), t.accent.name()));
}
