#include "platform/ui/DataControl.h"

#include "platform/ui/BoundField.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace ui {

DataControl::DataControl(QWidget *parent)
    : QWidget(parent)
    , m_source(std::make_unique<bind::DataSource>())
{
    using S = bind::DataSource;
    connect(m_source.get(), &S::Reposition, this, &DataControl::Reposition);
    connect(m_source.get(), &S::writeFailed, this, &DataControl::writeFailed);
    connect(m_source.get(), &S::errorOccurred, this, &DataControl::errorOccurred);
    connect(m_source.get(), &S::recordsetChanged, this, &DataControl::recordsetChanged);
    connect(m_source.get(), &S::typedValueChanged, this, &DataControl::typedValueChanged);
    connect(m_source.get(), &S::currentValuesChanged, this, &DataControl::currentValuesChanged);
    connect(m_source.get(), &S::openEditorsCommitRequested, this, &DataControl::openEditorsCommitRequested);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto addButton = [this, layout](const QString &name, Qt::ArrowType arrow, const QString &tip, S::Move move) {
        auto *button = new QToolButton(this);
        button->setObjectName(name);
        button->setArrowType(arrow);
        button->setToolTip(tip);
        button->setAutoRaise(true);
        layout->addWidget(button);
        connect(button, &QToolButton::clicked, this, [this, move] { m_source->navigate(move); });
    };
    addButton(QStringLiteral("cmdFirst"), Qt::LeftArrow, QStringLiteral("Prvi"), S::Move::First);
    addButton(QStringLiteral("cmdPrevious"), Qt::LeftArrow, QStringLiteral("Prethodni"), S::Move::Previous);
    m_captionLabel = new QLabel(this);
    m_captionLabel->setObjectName(QStringLiteral("lblCaption"));
    m_captionLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_captionLabel, 1);
    addButton(QStringLiteral("cmdNext"), Qt::RightArrow, QStringLiteral("Sledeci"), S::Move::Next);
    addButton(QStringLiteral("cmdLast"), Qt::RightArrow, QStringLiteral("Poslednji"), S::Move::Last);

    // The window decides whether the bar shows.
    setVisible(false);
}

// reset() empties m_source before it deletes the source, so a removeBoundField() call made during
// that deletion finds null and does nothing.
DataControl::~DataControl()
{
    // The window writes pending edits when it closes; here the result only goes away.
    m_source.reset();
}

QString DataControl::Caption() const
{
    return m_caption;
}

// The text is held twice, in m_caption for Caption() and in the label for display, so both change
// together.
void DataControl::setCaption(const QString &caption)
{
    m_caption = caption;
    m_captionLabel->setText(caption);
}

void DataControl::addBoundField(BoundField *field)
{
    m_source->addView(field);
}

void DataControl::removeBoundField(BoundField *field)
{
    if (m_source) // not while the widget is going away
        m_source->removeView(field);
}

} // namespace ui
