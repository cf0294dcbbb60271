#include "platform/ui/DataGridView.h"

#include "platform/ui/DataControl.h"
#include "platform/ui/DataGridModel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <algorithm>

namespace ui {

namespace {

// The row selector column: as wide as its widest mark, also while no row in the model shows one
// (the current row outside the window), so that the columns never shift.
class RowSelector : public QHeaderView
{
public:
    explicit RowSelector(QWidget *parent)
        : QHeaderView(Qt::Vertical, parent)
    { }

    QSize sizeHint() const override
    {
        QSize hint = QHeaderView::sizeHint();
        QStyleOptionHeader option;
        initStyleOption(&option);
        QFont font = this->font();
        font.setBold(true); // as the header measures a section's text
        option.fontMetrics = QFontMetrics(font);
        int width = hint.width();
        for (const QString &mark : DataGridModel::rowSelectorMarks()) {
            option.text = mark;
            width
                = std::max(width, style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this).width());
        }
        hint.setWidth(width);
        return hint;
    }
};

} // namespace

DataGridView::DataGridView(QWidget *parent)
    : QTableView(parent)
    , m_bar(new QScrollBar(Qt::Vertical, this))
{
    setVerticalHeader(new RowSelector(this));
    // Tab leaves the grid for the next control; the arrow keys move between cells.
    setTabKeyNavigation(false);
    m_bar->setObjectName(QStringLiteral("rowScrollBar"));
    // The rows are counted in whole rows: the bar's value is the top row's position.
    setVerticalScrollMode(ScrollPerItem);
    // The bar takes the place of the view's own in the scroll area's frame, which shows it
    // whenever the view's own would be shown.
    verticalScrollBar()->hide();
    addScrollBarWidget(m_bar, Qt::AlignTop);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &DataGridView::viewScrolled);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &DataGridView::syncBar);
    connect(m_bar, &QScrollBar::valueChanged, this, &DataGridView::barMoved);
    // A drag while the result grows keeps its share of the bar; any other move ends that. (A
    // press that Qt found too slow to count as taking the thumb still moves it: as a SliderMove.)
    const auto dragged = [this] {
        if (m_syncing || m_landing)
            return; // the bar set by code while the thumb is held: not the user's move
        const bool growing = m_model && m_model->rowsStillArriving() && m_bar->maximum() > 0;
        m_share = growing ? double(m_bar->sliderPosition()) / m_bar->maximum() : -1;
        m_shareTotal = m_model ? m_model->totalRows() : 0;
    };
    connect(m_bar, &QScrollBar::sliderMoved, this, dragged);
    connect(m_bar, &QScrollBar::sliderReleased, this, dragged);
    connect(m_bar, &QScrollBar::actionTriggered, this, [this, dragged](int action) {
        if (action == QAbstractSlider::SliderMove)
            dragged();
        else if (action != QAbstractSlider::SliderNoAction)
            m_share = -1;
    });
}

void DataGridView::setModel(QAbstractItemModel *model)
{
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    if (m_dataControl)
        disconnect(m_dataControl, nullptr, this, nullptr);
    QTableView::setModel(model);
    m_model = qobject_cast<DataGridModel *>(model);
    m_dataControl = m_model ? m_model->DataSource() : nullptr;
    if (m_dataControl)
        connect(m_dataControl, &DataControl::openEditorsCommitRequested, this, &DataGridView::commitOpenEditor);
    if (m_model) {
        connect(m_model, &DataGridModel::windowChanged, this, &DataGridView::syncBar);
        connect(m_model, &DataGridModel::windowAboutToDrop, this, &DataGridView::commitEditor);
        connect(m_model, &DataGridModel::rowsArrived, this, &DataGridView::keepShare);
        if (m_model->windowRows() == 0)
            m_model->setWindowRows(DataGridModel::WindowRows);
    }
    syncBar();
}

void DataGridView::syncBar()
{
    const QScrollBar *own = verticalScrollBar();
    const int offset = m_model ? m_model->windowOffset() : 0;
    const int beyond = m_model ? m_model->totalRows() - m_model->rowCount() : 0;
    const bool syncing = m_syncing;
    m_syncing = true;
    m_bar->setRange(own->minimum(), own->maximum() + beyond);
    m_bar->setPageStep(own->pageStep());
    m_bar->setSingleStep(own->singleStep());
    m_bar->setValue(offset + own->value());
    m_syncing = syncing;
    if (!syncing)
        keepShare();
}

void DataGridView::updateGeometries()
{
    QTableView::updateGeometries();
    syncBar(); // the page step too, which the view's bar changes without a signal
}

void DataGridView::barMoved(int value)
{
    if (m_syncing || !m_model)
        return;
    m_scrolling = true;
    m_model->showPositions(value, value + std::max(1, verticalScrollBar()->pageStep()));
    verticalScrollBar()->setValue(value - m_model->windowOffset());
    m_scrolling = false;
    syncBar();
}

void DataGridView::viewScrolled()
{
    if (m_model && !m_scrolling) {
        // Scrolled inside the window (wheel, keys, a row made current): the window keeps rows
        // to spare around the rows on screen.
        const int top = rowAt(0);
        int bottom = rowAt(viewport()->height() - 1);
        if (bottom < 0)
            bottom = model()->rowCount() - 1;
        if (top >= 0)
            m_model->showPositions(m_model->position(top), m_model->position(std::max(top, bottom)));
    }
    syncBar();
}

QModelIndex DataGridView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    m_keyMoved = true;
    if (m_model && (modifiers & Qt::ControlModifier) && (action == MoveHome || action == MoveEnd)
        && m_model->totalRows() > 0) {
        // The first cell of the whole result, or its last, not the window's.
        const int target = action == MoveHome ? 0 : m_model->totalRows() - 1;
        m_model->showPositions(target, target);
        const QHeaderView *columns = horizontalHeader();
        const int count = columns->count();
        for (int i = 0; i < count; ++i) {
            const int column = columns->logicalIndex(action == MoveHome ? i : count - 1 - i);
            if (!isColumnHidden(column))
                return m_model->index(m_model->modelRow(target), column);
        }
        return QModelIndex();
    }
    return QTableView::moveCursor(action, modifiers);
}

// The result grew (by whatever path the keys came in): a thumb dragged while it grows goes back
// to its share of the bar, and the rows shown with it.
void DataGridView::keepShare()
{
    if (m_share < 0 || m_landing || !m_model || m_model->isChanging() || m_model->totalRows() == m_shareTotal)
        return;
    const double share = m_share;
    m_shareTotal = m_model->totalRows();
    if (!m_model->rowsStillArriving())
        m_share = -1; // the last keys: the place is final
    m_landing = true;
    // The share is of the range for the rows as they are now. Rows that simply went into the
    // window are laid out only later, and the bar's range follows them only then: this may be
    // heard of before, and would take the share of the old range for good.
    executeDelayedItemsLayout();
    syncBar();
    m_bar->setValue(qRound(share * m_bar->maximum()));
    m_landing = false;
}

void DataGridView::focusInEvent(QFocusEvent *event)
{
    // With no current index a view takes focus by making its first row current. Here that means
    // the current row lies outside the window (the user scrolled away from it): it stays
    // current, and the rows shown stay.
    if (m_model && m_model->DataSource() && m_model->DataSource()->currentRow() >= 0 && !currentIndex().isValid()) {
        // The scroll area's own handling only: the item view's would make its first row current.
        QAbstractScrollArea::focusInEvent(event); // NOLINT(bugprone-parent-virtual-call)
        viewport()->update();
        return;
    }
    QTableView::focusInEvent(event);
}

void DataGridView::wheelEvent(QWheelEvent *event)
{
    m_share = -1;
    QTableView::wheelEvent(event);
}

// A click on a row makes it current without scrolling to it (the item view holds its own
// scrolling off while the button is down): the thumb's share ends here, or the next keys to
// arrive would take the rows shown, and the row just clicked, away.
void DataGridView::mousePressEvent(QMouseEvent *event)
{
    m_share = -1;
    QTableView::mousePressEvent(event);
}

void DataGridView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    // A row is shown (a click, a key, a move by code): the view goes there, not to the thumb's
    // share. Not so where the view moves its current row itself while rows leave the window.
    if (!m_model || !m_model->isChanging())
        m_share = -1;
    QTableView::scrollTo(index, hint);
}

void DataGridView::keyPressEvent(QKeyEvent *event)
{
    m_share = -1;
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (tab && (event->modifiers() & Qt::ControlModifier)) {
        // Ctrl+Tab leaves the grid as Tab does (Qt leaves Ctrl+Tab to the widget).
        const bool back = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
        focusNextPrevChild(!back);
        event->accept();
        return;
    }
    // Keys act from the current row, also after the user scrolled far from it; the row a key
    // moves to is shown, also when it is the row it started from (Ctrl+Home on the first row
    // after scrolling away).
    if (m_model)
        m_model->showCurrentRow();
    m_keyMoved = false;
    QTableView::keyPressEvent(event);
    if (m_keyMoved && currentIndex().isValid() && state() != EditingState)
        scrollTo(currentIndex());
    m_keyMoved = false;
}

bool DataGridView::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    const bool editing = QTableView::edit(index, trigger, event);
    if (editing && state() == EditingState)
        m_editing = index;
    return editing;
}

// Tab in a cell's editor: the editor hands its text to the row and closes, and the focus goes on
// to the next control, as from the grid itself.
void DataGridView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (hint != QAbstractItemDelegate::EditNextItem && hint != QAbstractItemDelegate::EditPreviousItem) {
        QTableView::closeEditor(editor, hint);
        return;
    }
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    focusNextPrevChild(hint == QAbstractItemDelegate::EditNextItem);
}

// Rows leave the window: an editor open on the current row hands its text to the model first
// (the row keeps it as typed, as when the editor closes) instead of being dropped with the row.
void DataGridView::commitEditor(int first, int last)
{
    if (m_editing.isValid() && m_editing.row() >= first && m_editing.row() <= last)
        commitOpenEditor();
}

void DataGridView::commitOpenEditor()
{
    if (!m_model || !m_model->DataSource() || !m_editing.isValid() || state() != EditingState
        || m_model->position(m_editing.row()) != m_model->DataSource()->currentRow())
        return;
    if (QWidget *editor = indexWidget(m_editing)) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

} // namespace ui
