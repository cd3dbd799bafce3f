/*
 * Shows the framework's dialogs as Qt widgets and carries state and input between the two.
 * CreateView builds the widgets and enters them in lookup maps; Qt signals and an application-wide
 * event filter turn user input into the dialog's Input calls, and Apply writes control state back
 * with the widget's signals blocked. Simulated input mostly operates the widgets, so it takes the
 * same path as a user's. The maps hold plain pointers to dialogs and widgets, so DestroyView has
 * to remove a dialog's entries before its widgets are deleted.
 */
#include "ui/qt/QtBackend.h"

#include "platform/Clock.h"
#include "ui/Dialog.h"
#include "ui/MessageBox.h"
#include "ui/Pictures.h"
#include "ui/WindowManager.h"
#include "ui/qt/PaintedWidgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <map>

namespace ui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The picture id a picture label shows, kept on the widget so that it can be read back.
constexpr const char* kPictureProperty = "korvoPictureId";
// The control font last given to a widget, so that an unchanged one is not set again.
constexpr const char* kFontProperty = "korvoControlFont";

// Returns false for a key the framework does not handle, and then leaves key unset. Both Enter
// keys count as one.
bool KeyOf(int qtKey, Key& key)
{
    switch (qtKey) {
    case Qt::Key_F1: key = Key::F1; return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: key = Key::Enter; return true;
    case Qt::Key_Escape: key = Key::Escape; return true;
    default: return false;
    }
}

// Adding to the position means moving down. An action that is neither a step, a page nor a jump to
// an end, such as a drag, counts as thumb tracking.
ScrollCode CodeOf(int action)
{
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: return ScrollCode::LineDown;
    case QAbstractSlider::SliderSingleStepSub: return ScrollCode::LineUp;
    case QAbstractSlider::SliderPageStepAdd: return ScrollCode::PageDown;
    case QAbstractSlider::SliderPageStepSub: return ScrollCode::PageUp;
    case QAbstractSlider::SliderToMinimum: return ScrollCode::Top;
    case QAbstractSlider::SliderToMaximum: return ScrollCode::Bottom;
    default: return ScrollCode::ThumbTrack;
    }
}

Qt::Alignment AlignmentOf(const CControl& c)
{
    // Centring wins when a control has both styles.
    if (c.HasStyle(StyleCenter))
        return Qt::AlignHCenter | Qt::AlignVCenter;
    if (c.HasStyle(StyleRight))
        return Qt::AlignRight | Qt::AlignVCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// Kinds whose widget shows no text of its own: their text is kept as the accessible name.
bool TextlessWidget(Kind k)
{
    switch (k) {
    case Kind::ListView:
    case Kind::TrackBar:
    case Kind::Spin:
    case Kind::ScrollBar:
    case Kind::Progress:
    case Kind::Picture:
    case Kind::Graph:
    case Kind::Preview:
    case Kind::Frame: return true;
    default: return false;
    }
}

// Whether a static text marks a mnemonic: an '&' before another character ("&&" is a
// literal '&').
bool HasMnemonic(const std::string& text)
{
    // The loop stops before the last character, so a trailing '&' marks nothing. In "Save &&
    // E&xit" the pair is skipped and "&x" is found; "R&&D" has no mnemonic.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        if (text[i + 1] != '&')
            return true;
        ++i;
    }
    return false;
}

// Controls that take the focus from a static text's mnemonic.
bool TakesFocus(Kind k)
{
    switch (k) {
    case Kind::Button:
    case Kind::Check:
    case Kind::Radio:
    case Kind::Edit:
    case Kind::ListView:
    case Kind::Combo:
    case Kind::ComboEx:
    case Kind::TrackBar:
    case Kind::ScrollBar: return true;
    default: return false;
    }
}

// The toolkit font of a control's own font; a fixed-pitch face that is not installed
// falls back to the system's fixed-pitch face.
QFont FontOf(const ControlFont& f)
{
    QFont font(Q(f.face), f.pointSize);
    if (f.fixedPitch) {
        font.setFixedPitch(true);
        font.setStyleHint(QFont::Monospace);
        // QFontInfo describes the font that was really matched, not the one asked for, so a
        // missing face shows up here.
        if (!QFontInfo(font).fixedPitch())
            font.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    }
    return font;
}

// The width a window needs so that the window manager can show its whole caption beside the
// title bar's icon and buttons.
int CaptionWidth(const QString& caption)
{
    QFont font = QApplication::font();
    font.setBold(true); // title bars commonly use a bold face
    const QFontMetrics fm(font);
    // Four font heights and 48 pixels are left for the icon and buttons: a caption 200 pixels wide
    // in a font 16 pixels high needs 200 + 64 + 48 = 312.
    return fm.horizontalAdvance(caption) + 4 * fm.height() + 48;
}

// A message box's text keeps its lines whole up to about 70 characters, as a desktop message
// box does; longer lines wrap there.
void FitMessageText(QLabel* label)
{
    const QFontMetrics fm(label->font());
    int widest = 0;
    for (const QString& line : label->text().split('\n'))
        widest = std::max(widest, fm.horizontalAdvance(line));
    // With an average character of 7 pixels the cap is 490: a widest line of 300 asks for 302, one
    // of 900 for 490. A small font of 4 pixels would give 280, so the cap is 320 there.
    label->setMinimumWidth(std::min(widest + 2, std::max(fm.averageCharWidth() * 70, 320)));
}

} // namespace

// Keeps track of the open views and, as a QObject, serves as the event filter of the whole
// application. A dialog counts as open here as long as it has an entry in views.
struct CQtBackend::Impl : QObject {
    struct View {
        // Becomes null by itself when Qt deletes the window, for instance together with its
        // parent, so users of a view test it first.
        QPointer<QWidget> window;
        std::map<const CControl*, QWidget*> widgets;
        std::map<int, QWidget*> containers; // group boxes and frames by control id
    };

    std::map<const CDialog*, View> views;
    // The way back from a widget to its dialog and control id, for events that name only a widget.
    // An address can be reused after deletion, so stale entries must not stay behind.
    std::map<const QWidget*, std::pair<CDialog*, int>> controlOf;
    std::map<const QWidget*, CDialog*> windowOf;
    // The context object of the signal connections and the target of Wake. It is declared after
    // the maps and so destroyed before them; its connections and pending calls end with it, and no
    // handler can reach maps that are gone.
    QObject waker;
    QTimer wakeTimer;

    Impl()
    {
        wakeTimer.setSingleShot(true);
        qApp->installEventFilter(this);
    }
    ~Impl() override { qApp->removeEventFilter(this); }

    // Handlers capture a plain dialog pointer that may outlive the dialog's view, so they ask here
    // before using it. The pointer is only compared, not followed.
    bool Alive(const CDialog* d) const { return views.count(d) != 0; }

    QWidget* WidgetOf(const CDialog& d, const CControl& c) const
    {
        auto v = views.find(&d);
        if (v == views.end())
            return nullptr;
        auto w = v->second.widgets.find(&c);
        return w == v->second.widgets.end() ? nullptr : w->second;
    }

    // The dialog window and the control a widget belongs to.
    CDialog* Locate(QObject* o, int& controlId) const
    {
        controlId = 0;
        // Walks up the parents to the nearest dialog window. The first control met is kept, so an
        // event in the inner area of a list belongs to the list, and one in an edit inside a group
        // box to the edit. The id stays 0 when no control is on the way.
        for (auto* w = qobject_cast<QWidget*>(o); w; w = w->parentWidget()) {
            if (!controlId)
                if (auto c = controlOf.find(w); c != controlOf.end())
                    controlId = c->second.second;
            if (auto d = windowOf.find(w); d != windowOf.end())
                return d->second;
        }
        return nullptr;
    }

    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress) {
            Key key;
            if (!KeyOf(static_cast<QKeyEvent*>(e)->key(), key))
                return false;
            int focus = 0;
            CDialog* d = Locate(o, focus);
            // Keys in other windows, such as the parentless file dialog, and events of objects
            // that are not widgets go on as usual.
            if (!d)
                return false;
            // Keys belong to the modal dialog, also when a hosted page has the focus.
            while (!d->IsModal() && d->Parent())
                d = d->Parent();
            // Returning true afterwards keeps the key from the focused widget, so a multi-line
            // edit, for example, gets no line break from Enter. Keys that KeyOf does not know
            // still reach the widget.
            d->InputKey(key, focus);
            return true;
        }
        if (e->type() == QEvent::Resize) {
            auto it = windowOf.find(qobject_cast<QWidget*>(o));
            // Only a modal dialog hears of its size; a hosted page is sized by its host's layout.
            // The event is passed on in either case, as Qt needs it too.
            if (it != windowOf.end() && it->second->IsModal()) {
                const QSize size = static_cast<QResizeEvent*>(e)->size();
                it->second->InputResize(size.width(), size.height());
            }
            return false;
        }
        if (e->type() == QEvent::Close) {
            auto it = windowOf.find(qobject_cast<QWidget*>(o));
            if (it == windowOf.end() || !it->second->IsModal())
                return false;
            // Qt must not close the window by itself: the request goes to the dialog, and the
            // window stays until DestroyView hides it.
            e->ignore();
            it->second->InputClose();
            return true;
        }
        if (e->type() == QEvent::ContextMenu) {
            auto it = windowOf.find(qobject_cast<QWidget*>(o));
            if (it == windowOf.end() || it->second->SystemMenuItems().empty())
                return false;
            CDialog* d = it->second;
            QMenu menu;
            for (const auto& [id, text] : d->SystemMenuItems()) {
                // A copy for the lambda, since a structured binding cannot be captured before
                // C++20.
                const int cmd = id;
                menu.addAction(Q(text), [this, d, cmd] {
                    if (Alive(d))
                        d->InputSysCommand(cmd);
                });
            }
            // The menu runs an event loop of its own in which the dialog may go away, hence the
            // Alive test in its actions. The map iterator is not used after this call.
            menu.exec(static_cast<QContextMenuEvent*>(e)->globalPos());
            return true;
        }
        return false;
    }

    QWidget* Make(CDialog& dlg, CControl& c, QWidget* parent)
    {
        CDialog* d = &dlg;
        const int id = c.Id();
        // Applies the control's state again on the next pass of the event loop. A slider emits
        // actionTriggered before it takes on its new value, so a position set directly in the
        // handler would be overwritten. The control is touched only if its dialog still has a view
        // by then.
        auto resync = [this, d, cc = &c] {
            QTimer::singleShot(0, &waker, [this, d, cc] {
                if (Alive(d))
                    Apply(*cc, WidgetOf(*d, *cc));
            });
        };
        switch (c.GetKind()) {
        case Kind::Button:
        case Kind::Check:
        case Kind::Radio: {
            QAbstractButton* b;
            if (c.GetKind() == Kind::Button || c.HasStyle(StylePushLike)) {
                auto* p = new QPushButton(parent);
                p->setAutoDefault(false);
                p->setDefault(c.HasStyle(StyleDefault));
                // A push-like check box or radio button stays down when pressed. A plain button is
                // not checkable, and Apply then leaves its checked state alone.
                p->setCheckable(c.GetKind() != Kind::Button);
                b = p;
            } else if (c.GetKind() == Kind::Check) {
                b = new QCheckBox(parent);
            } else {
                auto* r = new QRadioButton(parent);
                r->setAutoExclusive(false); // the framework keeps the groups
                b = r;
            }
            // This signal comes from the user or from click(), but not from setChecked(), so
            // showing a state does not look like a click.
            QObject::connect(b, &QAbstractButton::clicked, &waker, [this, d, id](bool) { if (Alive(d)) d->InputClick(id); });
            return b;
        }
        case Kind::Edit: {
            if (c.HasStyle(StyleMultiLine)) {
                auto* e = new QPlainTextEdit(parent);
                e->setLineWrapMode(c.HasStyle(StyleHScroll) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
                e->setVerticalScrollBarPolicy(c.HasStyle(StyleVScroll) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
                e->setHorizontalScrollBarPolicy(c.HasStyle(StyleHScroll) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
                // This signal also follows a setPlainText() from code. Type relies on that, while
                // Apply has to block it.
                QObject::connect(e, &QPlainTextEdit::textChanged, &waker,
                                 [this, d, id, e] { if (Alive(d)) d->InputText(id, e->toPlainText().toStdString()); });
                return e;
            }
            auto* e = new QLineEdit(parent);
            if (c.HasStyle(StylePassword))
                e->setEchoMode(QLineEdit::Password);
            // Unlike textChanged, this signal is not sent for setText(), which is why Type emits
            // it itself.
            QObject::connect(e, &QLineEdit::textEdited, &waker,
                             [this, d, id](const QString& t) { if (Alive(d)) d->InputText(id, t.toStdString()); });
            return e;
        }
        case Kind::Static:
        case Kind::BigText: {
            auto* l = new QLabel(parent);
            l->setTextFormat(Qt::PlainText);
            l->setWordWrap(c.HasStyle(StyleMultiLine));
            if (c.GetKind() == Kind::BigText) {
                QFont f = l->font();
                // A 9 point font becomes 27 points. Apply keeps this font as long as the control
                // has none of its own.
                f.setPointSize(f.pointSize() * 3);
                f.setBold(true);
                l->setFont(f);
                l->setAlignment(Qt::AlignCenter);
            }
            return l;
        }
        case Kind::GroupBox: {
            auto* g = new QGroupBox(parent);
            // The layout is made here because CreateView expects a group box to have a grid for
            // the controls placed in it.
            new QGridLayout(g);
            return g;
        }
        case Kind::ListView: {
            auto* t = new QTreeWidget(parent);
            t->setRootIsDecorated(false);
            t->setUniformRowHeights(true);
            t->setSelectionMode(QAbstractItemView::SingleSelection);
            // When no item is current, the dialog gets row -1.
            QObject::connect(t, &QTreeWidget::currentItemChanged, &waker,
                             [this, d, id, t](QTreeWidgetItem* cur, QTreeWidgetItem*) {
                                 if (Alive(d))
                                     d->InputListSelect(id, cur ? t->indexOfTopLevelItem(cur) : -1);
                             });
            return t;
        }
        case Kind::Combo:
        case Kind::ComboEx: {
            auto* cb = new QComboBox(parent);
            if (c.GetKind() == Kind::ComboEx)
                cb->setIconSize(QSize(48, 48));
            // Sent when the user picks an entry, even the one already shown, but not for a
            // setCurrentIndex() from code.
            QObject::connect(cb, &QComboBox::activated, &waker, [this, d, id](int i) { if (Alive(d)) d->InputSelect(id, i); });
            return cb;
        }
        case Kind::TrackBar:
        case Kind::ScrollBar: {
            const auto orient = c.HasStyle(StyleVertical) ? Qt::Vertical : Qt::Horizontal;
            QAbstractSlider* s;
            if (c.GetKind() == Kind::TrackBar) {
                auto* sl = new QSlider(orient, parent);
                sl->setTickPosition(QSlider::TicksBelow);
                s = sl;
            } else {
                s = new QScrollBar(orient, parent);
            }
            QObject::connect(s, &QAbstractSlider::actionTriggered, &waker, [this, d, id, s, resync](int action) {
                                 if (!Alive(d))
                                     return;
                                 // The slider position already includes the action at this moment,
                                 // whereas value() would still be the old one.
                                 d->InputScroll(id, CodeOf(action), s->sliderPosition());
                                 resync(); // the framework's position wins over the widget's own move
                             });
            return s;
        }
        case Kind::Spin: {
            auto* box = new QWidget(parent);
            auto* lay = new QVBoxLayout(box);
            lay->setContentsMargins(0, 0, 0, 0);
            lay->setSpacing(0);
            // The up arrow has to be created first, since Spin finds the buttons by their order.
            for (int delta : {+1, -1}) {
                auto* b = new QToolButton(box);
                b->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
                b->setAutoRepeat(true);
                b->setFixedSize(18, 11);
                lay->addWidget(b);
                QObject::connect(b, &QToolButton::clicked, &waker, [this, d, id, delta](bool) { if (Alive(d)) d->InputSpin(id, delta); });
            }
            return box;
        }
        case Kind::Progress: {
            auto* p = new QProgressBar(parent);
            p->setTextVisible(false);
            return p;
        }
        case Kind::Picture: return new QLabel(parent);
        case Kind::Graph: return new CGraphWidget(c, parent);
        case Kind::Preview: return new CPreviewWidget(c, parent);
        case Kind::Frame: {
            auto* f = new QFrame(parent);
            // A hosted page's window is added to this layout by CreateView; without margins the
            // page fills the frame.
            auto* lay = new QVBoxLayout(f);
            lay->setContentsMargins(0, 0, 0, 0);
            return f;
        }
        }
        return new QWidget(parent);
    }

    // Shows the control's state in its widget, without echoing it back as input.
    void Apply(const CControl& c, QWidget* w)
    {
        if (!w)
            return;
        // Without the blocker, filling a list or a multi-line edit would come back as
        // InputListSelect or InputText while the control is being shown.
        const QSignalBlocker block(w);
        const QString text = Q(c.Text());
        if (TextlessWidget(c.GetKind()))
            w->setAccessibleName(text);
        // An empty text stands for a control without its own font, which is also what an unset
        // property reads as. A new widget of such a control therefore keeps the font it was made
        // with.
        const QString fontText = c.Font() ? Q(ControlFontText(*c.Font())) : QString();
        if (w->property(kFontProperty).toString() != fontText) {
            w->setProperty(kFontProperty, fontText);
            w->setFont(c.Font() ? FontOf(*c.Font()) : QFont());
            if (!c.Font())
                w->setAttribute(Qt::WA_SetFont, false); // back to the window's font
        }
        switch (c.GetKind()) {
        case Kind::Button:
        case Kind::Check:
        case Kind::Radio: {
            auto* b = static_cast<QAbstractButton*>(w);
            b->setText(text);
            if (b->isCheckable())
                b->setChecked(c.Check() != 0);
            break;
        }
        case Kind::Edit:
            if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
                // An equal text is left alone, because setting it again would move the cursor and
                // drop the undo history while the user is typing.
                if (e->toPlainText() != text)
                    e->setPlainText(text);
                e->setReadOnly(c.HasStyle(StyleReadOnly));
            } else if (auto* le = qobject_cast<QLineEdit*>(w)) {
                if (le->text() != text)
                    le->setText(text);
                le->setReadOnly(c.HasStyle(StyleReadOnly));
                le->setAlignment(AlignmentOf(c));
                // A limit of 0 or less means that the control sets none; 32767 is the default of
                // QLineEdit.
                le->setMaxLength(c.Limit() > 0 ? c.Limit() : 32767);
            }
            break;
        case Kind::Static: {
            auto* l = static_cast<QLabel*>(w);
            l->setText(text);
            l->setAlignment(AlignmentOf(c));
            break;
        }
        case Kind::BigText: static_cast<QLabel*>(w)->setText(text); break;
        case Kind::GroupBox: static_cast<QGroupBox*>(w)->setTitle(text); break;
        case Kind::ListView: {
            auto* t = static_cast<QTreeWidget*>(w);
            // The list is rebuilt from scratch on each update, so the selected row has to be set
            // again at the end.
            t->clear();
            QStringList headers;
            for (const auto& col : c.Columns())
                headers << Q(col.title);
            // One column remains even without any titles, so that the first cell of each row still
            // shows.
            t->setColumnCount(std::max<int>(1, static_cast<int>(headers.size())));
            t->setHeaderLabels(headers);
            for (int i = 0; i < static_cast<int>(c.Columns().size()); ++i)
                t->setColumnWidth(i, c.Columns()[static_cast<size_t>(i)].width);
            for (const auto& row : c.Rows()) {
                QStringList cells;
                for (const auto& cell : row)
                    cells << Q(cell);
                t->addTopLevelItem(new QTreeWidgetItem(cells));
            }
            if (c.SelectedRow() >= 0)
                t->setCurrentItem(t->topLevelItem(c.SelectedRow()));
            break;
        }
        case Kind::Combo:
        case Kind::ComboEx: {
            auto* cb = static_cast<QComboBox*>(w);
            cb->clear();
            for (int i = 0; i < c.Count(); ++i) {
                // An item's image is an index into the image list, which holds picture ids: with a
                // list of two ids, image 1 is the second. An index outside the list, such as -1,
                // leaves the entry with text only. The image entries are read for plain combos
                // too, so there has to be one per item.
                const int image = c.ItemImages()[static_cast<size_t>(i)];
                const auto& list = c.ImageList();
                if (c.GetKind() == Kind::ComboEx && image >= 0 && image < static_cast<int>(list.size()))
                    cb->addItem(QIcon(PicturePixmap(list[static_cast<size_t>(image)], 48)), Q(c.Items()[static_cast<size_t>(i)]));
                else
                    cb->addItem(Q(c.Items()[static_cast<size_t>(i)]));
            }
            cb->setCurrentIndex(c.CurSel());
            break;
        }
        case Kind::TrackBar:
        case Kind::ScrollBar: {
            auto* s = static_cast<QAbstractSlider*>(w);
            // The range goes before the value, because setValue() clamps to the current range:
            // with 0 to 10 still set, a position of 50 in a new range of 0 to 100 would end up as
            // 10.
            s->setRange(c.Min(), c.Max());
            s->setSingleStep(c.LineStep());
            s->setPageStep(c.PageStep());
            s->setValue(c.Pos());
            break;
        }
        case Kind::Progress: {
            auto* p = static_cast<QProgressBar*>(w);
            p->setRange(c.Min(), c.Max());
            p->setValue(c.Pos());
            break;
        }
        case Kind::Picture: {
            auto* l = static_cast<QLabel*>(w);
            // Stored for every id, including 0 and the busy picture, since Read cannot tell the id
            // from the pixmap.
            l->setProperty(kPictureProperty, c.Picture());
            // The busy picture is the style's moving busy bar, laid over the label.
            auto* busy = l->findChild<QProgressBar*>(QString(), Qt::FindDirectChildrenOnly);
            if (c.Picture() == kPictureBusy) {
                l->clear();
                // The bar is made once per label and later only hidden and shown again. Being the
                // label's direct child, it is found again without a field for it.
                if (!busy) {
                    busy = new QProgressBar(l);
                    // With minimum and maximum both 0, Qt shows a moving bar without a value.
                    busy->setRange(0, 0);
                    busy->setTextVisible(false);
                    auto* lay = new QVBoxLayout(l);
                    lay->setContentsMargins(0, 0, 0, 0);
                    lay->addWidget(busy);
                    l->setMinimumSize(busy->sizeHint());
                }
                busy->show();
                // Leaves only the switch, so the enabled and visible states below are still
                // applied.
                break;
            }
            if (busy)
                busy->hide();
            if (c.Picture() != 0)
                l->setPixmap(PicturePixmap(c.Picture(), 32));
            else
                l->clear();
            break;
        }
        case Kind::Graph:
        case Kind::Preview: w->update(); break;
        case Kind::Spin:
        case Kind::Frame: break;
        }
        // Done for every kind, including those the switch has nothing to set for.
        w->setEnabled(c.Enabled());
        w->setVisible(c.Visible());
    }
};

CQtBackend::CQtBackend() : m_impl(std::make_unique<Impl>())
{
    // Every window of the tool carries its icon unless it sets another.
    QApplication::setWindowIcon(PictureIcon(kPictureAppIcon));
    CWindowManager::Get().SetBackend(this);
}

CQtBackend::~CQtBackend()
{
    // The backend is taken out first, so the window manager no longer has it while the windows are
    // deleted.
    CWindowManager::Get().SetBackend(nullptr);
    // Deleting a window also deletes the windows it owns. Their pointers are then null when their
    // turn comes, and deleting null does nothing.
    for (auto& [dlg, view] : m_impl->views)
        delete view.window.data();
    m_impl->views.clear();
    // Completes the deletion of windows that DestroyView only scheduled.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void CQtBackend::CreateView(CDialog& dlg)
{
    // The view is filled here and entered in the map at the end. Until then Alive is false for
    // this dialog, so a signal raised while building does not reach it.
    Impl::View v;
    QWidget* window;
    // A hosted page becomes a plain child widget in its parent's frame, which requires the
    // parent's view to be built already. A dialog without a host frame, or whose parent has no
    // view, gets a window of its own.
    if (dlg.HostFrame() && dlg.Parent() && m_impl->views.count(dlg.Parent())) {
        QWidget* frame = m_impl->views[dlg.Parent()].containers[dlg.HostFrame()];
        window = new QWidget(frame);
        frame->layout()->addWidget(window);
    } else {
        QWidget* owner = nullptr;
        if (dlg.Parent() && m_impl->views.count(dlg.Parent()))
            owner = m_impl->views[dlg.Parent()].window;
        Qt::WindowFlags flags = Qt::Dialog;
        if (dlg.Resizable())
            flags |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                     Qt::WindowCloseButtonHint;
        window = new QWidget(owner, flags);
        window->setWindowModality(Qt::ApplicationModal);
        if (auto* box = dynamic_cast<CMessageBoxDlg*>(&dlg); box && box->TopMost())
            window->setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    // Set before the controls are made, so that they inherit it and the sizes given in characters
    // and lines are measured in it.
    window->setFont(QFont(Q(dlg.Font().face), dlg.Font().pointSize));
    v.window = window;
    auto* grid = new QGridLayout(window);
    const QFontMetrics fm(window->font());
    for (const auto& cp : dlg.Controls()) {
        CControl& c = *cp;
        const LayoutHint& l = c.Layout();
        QWidget* parent = window;
        QGridLayout* layout = grid;
        // Containers are entered as the loop reaches them, so a group box has to come before its
        // controls in the template. A control whose box is not known yet lands in the window's own
        // grid.
        if (l.in != 0 && v.containers.count(l.in)) {
            parent = v.containers[l.in];
            layout = static_cast<QGridLayout*>(parent->layout());
        }
        QWidget* w = m_impl->Make(dlg, c, parent);
        // A hint of 20 characters at an average of 7 pixels gives a minimum of 140.
        if (l.widthChars > 0)
            w->setMinimumWidth(fm.averageCharWidth() * l.widthChars);
        // Three lines at a spacing of 15 pixels give 45 + 8 = 53.
        if (l.heightLines > 0)
            w->setMinimumHeight(fm.lineSpacing() * l.heightLines + 8);
        if (dlg.Resizable()) {
            // The extra size of the window goes to the rows and columns of the controls
            // that grow; every other control keeps its size and its top-left corner.
            const unsigned grow = c.GrowFlags();
            // A control that spans several columns stretches the last of them: column 1 with a
            // span of 3 stretches column 3. Rows work the same way.
            if (grow & GrowX)
                layout->setColumnStretch(l.col + l.colSpan - 1, 1);
            if (grow & GrowY)
                layout->setRowStretch(l.row + l.rowSpan - 1, 1);
            Qt::Alignment align;
            if (!(grow & GrowX))
                align |= Qt::AlignLeft;
            if (!(grow & GrowY))
                align |= Qt::AlignTop;
            // Only the direction that grows gets a new policy; the other keeps the one of its
            // widget type.
            if (grow != GrowNone)
                w->setSizePolicy((grow & GrowX) ? QSizePolicy::Expanding : w->sizePolicy().horizontalPolicy(),
                                 (grow & GrowY) ? QSizePolicy::Expanding : w->sizePolicy().verticalPolicy());
            layout->addWidget(w, l.row, l.col, l.rowSpan, l.colSpan, align);
        } else {
            layout->addWidget(w, l.row, l.col, l.rowSpan, l.colSpan);
        }
        if (c.GetKind() == Kind::GroupBox || c.GetKind() == Kind::Frame)
            v.containers[c.Id()] = w;
        v.widgets[&c] = w;
        m_impl->controlOf[w] = {&dlg, c.Id()};
        // The widget is passed in directly, as WidgetOf cannot find it before the view is in the
        // map.
        m_impl->Apply(c, w);
    }
    // A static text's mnemonic (Alt + the letter after '&') moves the focus to the next
    // control in tab order, the template order; the label then shows the letter underlined.
    const auto& controls = dlg.Controls();
    for (size_t i = 0; i < controls.size(); ++i) {
        if (controls[i]->GetKind() != Kind::Static || !HasMnemonic(controls[i]->Text()))
            continue;
        // Controls that cannot take the focus, such as another label or a group box, are passed
        // over. If none follows that can, the label stays without a buddy, and its mnemonic does
        // nothing.
        for (size_t j = i + 1; j < controls.size(); ++j)
            if (TakesFocus(controls[j]->GetKind())) {
                static_cast<QLabel*>(v.widgets[controls[i].get()])->setBuddy(v.widgets[controls[j].get()]);
                break;
            }
    }
    m_impl->windowOf[window] = &dlg;
    m_impl->views[&dlg] = std::move(v);
    // Has to come after the view is entered, because UpdateWindow looks it up there.
    UpdateWindow(dlg);
}

void CQtBackend::ShowView(CDialog& dlg)
{
    auto it = m_impl->views.find(&dlg);
    if (it == m_impl->views.end() || !it->second.window)
        return;
    QWidget* w = it->second.window;
    if (dynamic_cast<CMessageBoxDlg*>(&dlg))
        if (const CControl* text = dlg.FindControl(kMessageTextId))
            if (auto* label = qobject_cast<QLabel*>(m_impl->WidgetOf(dlg, *text)))
                FitMessageText(label);
    // The order matters: the message text first gets its minimum width, then the window takes its
    // size from the layout, then it is widened for the caption. Showing it last avoids a visible
    // jump.
    w->adjustSize();
    // A small dialog grows to show its caption whole.
    if (const int need = CaptionWidth(w->windowTitle()); w->width() < need)
        w->resize(need, w->height());
    w->show();
    w->activateWindow();
}

void CQtBackend::DestroyView(CDialog& dlg)
{
    auto it = m_impl->views.find(&dlg);
    if (it == m_impl->views.end())
        return;
    // The widgets live on until their deferred deletion. Without their entries, events that still
    // arrive for them no longer lead to the dialog.
    for (const auto& [c, w] : it->second.widgets)
        m_impl->controlOf.erase(w);
    if (QWidget* w = it->second.window) {
        m_impl->windowOf.erase(w);
        w->hide();
        // Takes a hosted page out of its frame's layout, which frees the room at once. For a
        // separate window the parent is its owner, whose layout does not contain it, so nothing is
        // removed.
        if (w->parentWidget() && w->parentWidget()->layout())
            w->parentWidget()->layout()->removeWidget(w);
        // Not deleted at once, because this may run inside a handler of one of these widgets, such
        // as the click that closes the dialog.
        w->deleteLater();
    }
    m_impl->views.erase(it);
}

void CQtBackend::UpdateControl(CDialog& dlg, CControl& c)
{
    // For a dialog without a view the widget is null, and Apply then does nothing.
    m_impl->Apply(c, m_impl->WidgetOf(dlg, c));
}

void CQtBackend::UpdateWindow(CDialog& dlg)
{
    auto it = m_impl->views.find(&dlg);
    if (it == m_impl->views.end() || !it->second.window)
        return;
    QWidget* w = it->second.window;
    // A hosted page has no title bar or icon of its own, so only its visibility is carried over.
    if (dlg.HostFrame()) {
        w->setVisible(dlg.WindowVisible());
        return;
    }
    w->setWindowTitle(Q(dlg.Caption()));
    w->setEnabled(dlg.WindowEnabled());
    // Icon 0 keeps the application's icon, which the constructor has set.
    if (dlg.Icon() != 0)
        w->setWindowIcon(PictureIcon(dlg.Icon()));
}

void CQtBackend::ProcessEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // processEvents() does not by itself carry out every deferred deletion, so the windows of
    // closed dialogs are deleted explicitly here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void CQtBackend::WaitForEvents(TimePoint deadline)
{
    // Without a deadline no timer is started, and the wait lasts until an event or a Wake.
    if (deadline != TimePoint::max()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - platform::GetClock().Now());
        // A deadline already past gives 0, so the wait ends right away. A distant one is cut to a
        // day, 86,400,000 milliseconds, which fits an int. The wait may return early in any case,
        // since every event ends it, so a return does not mean that the deadline has been reached.
        m_impl->wakeTimer.start(static_cast<int>(std::clamp<long long>(left.count(), 0, 24LL * 3600 * 1000)));
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void CQtBackend::Wake()
{
    // The empty call is posted to the GUI thread's queue, which may be done from any thread. Its
    // arrival ends the wait in WaitForEvents, and one posted before the wait starts is not lost.
    QMetaObject::invokeMethod(&m_impl->waker, [] {}, Qt::QueuedConnection);
}

void CQtBackend::Click(CDialog& dlg, CControl& c)
{
    if (auto* b = qobject_cast<QAbstractButton*>(m_impl->WidgetOf(dlg, c)))
        b->click();
}

void CQtBackend::Type(CDialog& dlg, CControl& c, const std::string& text)
{
    QWidget* w = m_impl->WidgetOf(dlg, c);
    if (auto* le = qobject_cast<QLineEdit*>(w)) {
        le->setFocus();
        le->setText(Q(text)); // the widget applies its own limit, as typing would
        // The text is read back from the widget, so the dialog gets the shortened one: with a
        // limit of 4, "abcdef" arrives as "abcd".
        emit le->textEdited(le->text());
    } else if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
        e->setPlainText(Q(text)); // textChanged reaches the dialog
    }
}

void CQtBackend::Resize(CDialog& dlg, int width, int height)
{
    auto it = m_impl->views.find(&dlg);
    if (it == m_impl->views.end() || !it->second.window)
        return;
    QWidget* w = it->second.window;
    w->resize(width, height); // the resize event tells the dialog its new size
    // Delivers the pending resize event and layout work before the size is read.
    ProcessEvents();
    // Passes the size the window really has, which a minimum size may keep above the requested
    // one. A modal dialog that is shown can hear of the same size twice.
    dlg.InputResize(w->width(), w->height()); // a window not yet shown gets no event
}

void CQtBackend::Select(CDialog& dlg, CControl& c, int index)
{
    QWidget* w = m_impl->WidgetOf(dlg, c);
    if (auto* cb = qobject_cast<QComboBox*>(w)) {
        cb->setCurrentIndex(index);
        // The signal is sent by hand because setCurrentIndex() does not send it. Choosing the
        // entry already shown therefore reaches the dialog as well.
        emit cb->activated(index);
    } else if (auto* t = qobject_cast<QTreeWidget*>(w)) {
        // Here Qt reports only a change, so choosing the row that is already current tells the
        // dialog nothing.
        t->setCurrentItem(t->topLevelItem(index)); // currentItemChanged reaches the dialog
    }
}

void CQtBackend::SetChecked(CDialog& dlg, CControl& c, bool on)
{
    // A click flips the state, so it is made only when the state differs. The dialog hears of it
    // as of a user's click, which setChecked() would not achieve.
    if (auto* b = qobject_cast<QAbstractButton*>(m_impl->WidgetOf(dlg, c)); b && b->isChecked() != on)
        b->click();
}

void CQtBackend::Scroll(CDialog& dlg, CControl& c, ScrollCode code, int pos)
{
    auto* s = qobject_cast<QAbstractSlider*>(m_impl->WidgetOf(dlg, c));
    if (!s)
        return;
    // Triggering the action moves the widget and emits actionTriggered, so the dialog gets its
    // InputScroll from the handler set in Make.
    switch (code) {
    case ScrollCode::LineUp: s->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case ScrollCode::LineDown: s->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    case ScrollCode::PageUp: s->triggerAction(QAbstractSlider::SliderPageStepSub); break;
    case ScrollCode::PageDown: s->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
    case ScrollCode::Top: s->triggerAction(QAbstractSlider::SliderToMinimum); break;
    case ScrollCode::Bottom: s->triggerAction(QAbstractSlider::SliderToMaximum); break;
    // Both codes reach the dialog as ThumbTrack, as CodeOf does not tell them apart.
    case ScrollCode::ThumbPosition:
    case ScrollCode::ThumbTrack:
        // Dragging the thumb: the widget reports the drag as a move to that position.
        s->setSliderPosition(pos);
        s->triggerAction(QAbstractSlider::SliderMove);
        break;
    // There is no slider action for the end of a scroll, so the dialog is told nothing.
    case ScrollCode::EndScroll: break;
    }
}

void CQtBackend::Spin(CDialog& dlg, CControl& c, int delta)
{
    QWidget* box = m_impl->WidgetOf(dlg, c);
    if (!box)
        return;
    // The up arrow first, then the down arrow.
    const auto arrows = box->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
    // Only the sign of delta counts: 5 presses the up arrow once, just as 1 does. A widget without
    // exactly two arrows is left alone.
    if (arrows.size() == 2)
        arrows[delta > 0 ? 0 : 1]->click();
}

void CQtBackend::PressKey(CDialog& dlg, Key key, int focusId)
{
    QWidget* target = nullptr;
    if (focusId) {
        // The focused control may sit on a hosted page, so the dialog is searched first and then
        // its children at any depth. The search ends at the first control with this id that has a
        // widget.
        std::vector<CDialog*> todo{&dlg};
        while (!todo.empty() && !target) {
            CDialog* d = todo.back();
            todo.pop_back();
            if (CControl* c = d->FindControl(focusId))
                target = m_impl->WidgetOf(*d, *c);
            for (CDialog* child : d->Children())
                todo.push_back(child);
        }
    }
    // Without a focus id, or when no widget has it, the key goes to the window itself.
    if (!target) {
        auto it = m_impl->views.find(&dlg);
        if (it == m_impl->views.end())
            return;
        target = it->second.window;
    }
    target->setFocus();
    const int qtKey = key == Key::F1 ? Qt::Key_F1 : key == Key::Enter ? Qt::Key_Return : Qt::Key_Escape;
    QKeyEvent ev(QEvent::KeyPress, qtKey, Qt::NoModifier);
    // The event is handled before this call returns, so it can live on the stack, and the dialog
    // has dealt with the key by then.
    QCoreApplication::sendEvent(target, &ev); // the key filter hands it to the dialog
}

void CQtBackend::Close(CDialog& dlg)
{
    auto it = m_impl->views.find(&dlg);
    if (it != m_impl->views.end() && it->second.window)
        it->second.window->close(); // the close event reaches the dialog through the filter
}

ControlSnapshot CQtBackend::Read(CDialog& dlg, const CControl& c)
{
    ControlSnapshot s;
    QWidget* w = m_impl->WidgetOf(dlg, c);
    auto it = m_impl->views.find(&dlg);
    // A control that is not on screen gives a snapshot with its default values.
    if (!w || it == m_impl->views.end())
        return s;
    QWidget* window = it->second.window;
    // The text is read first and the values in a second chain below, because one widget can supply
    // both. What is read is what the widget shows, not what the control holds, so a difference
    // between them becomes visible.
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        s.text = b->text().toStdString();
        s.checked = b->isChecked() ? 1 : 0;
    } else if (auto* le = qobject_cast<QLineEdit*>(w)) {
        s.text = le->text().toStdString();
    } else if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
        s.text = e->toPlainText().toStdString();
    } else if (auto* l = qobject_cast<QLabel*>(w); l && c.GetKind() != Kind::Picture) {
        s.text = l->text().toStdString();
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        s.text = g->title().toStdString();
    } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
        s.text = cb->currentText().toStdString();
        s.selected = cb->currentIndex();
    } else {
        // Apply stores the text of widgets that cannot show it under this name. A picture is a
        // label too, but the test above sends it here.
        s.text = w->accessibleName().toStdString();
    }
    if (auto* p = qobject_cast<QProgressBar*>(w)) {
        s.pos = p->value();
        s.min = p->minimum();
        s.max = p->maximum();
    } else if (auto* sl = qobject_cast<QAbstractSlider*>(w)) {
        s.pos = sl->value();
        s.min = sl->minimum();
        s.max = sl->maximum();
    } else if (auto* t = qobject_cast<QTreeWidget*>(w)) {
        for (int r = 0; r < t->topLevelItemCount(); ++r) {
            const QTreeWidgetItem* item = t->topLevelItem(r);
            std::vector<std::string> cells;
            for (int col = 0; col < item->columnCount(); ++col)
                cells.push_back(item->text(col).toStdString());
            s.rows.push_back(std::move(cells));
        }
        // No current item is given as -1, the same value the selection handler reports.
        s.selected = t->currentItem() ? t->indexOfTopLevelItem(t->currentItem()) : -1;
    } else if (c.GetKind() == Kind::Picture) {
        s.picture = w->property(kPictureProperty).toInt();
    } else if (c.GetKind() == Kind::Preview) {
        // The widget paints the control's own image and view.
        s.imageWidth = c.Image().width;
        s.imageHeight = c.Image().height;
        s.zoom = c.Zoom();
        s.scrollX = c.ScrollX();
        s.scrollY = c.ScrollY();
    }
    // Asked relative to the window: a control in a hidden group box reads as hidden, but a window
    // that is not shown yet does not hide its controls. The enabled state works the same way, so a
    // disabled window does not count.
    s.visible = w->isVisibleTo(window);
    s.enabled = w->isEnabledTo(window);
    return s;
}

std::optional<std::string> CQtBackend::FileDialog(const FileDialogRequest& req)
{
    // With a driver installed no real file dialog opens, since nobody would be there to answer it.
    if (IDriver* d = CWindowManager::Get().Driver())
        return d->AnswerFileDialog(req);
    QFileDialog fd(nullptr, Q(req.title), Q(req.initialPath));
    fd.setAcceptMode(req.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    fd.setFileMode(req.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!req.defaultExt.empty())
        fd.setDefaultSuffix(Q(req.defaultExt));
    QStringList filters;
    for (const auto& f : req.filters) {
        // Qt reads the patterns from the name's parentheses: give them explicitly.
        QStringList patterns;
        for (const auto& p : f.patterns)
            patterns << Q(p);
        // The part of the name before its first parenthesis is kept and the patterns are added:
        // "Images (*.png)" with the patterns *.png and *.jpg becomes "Images (*.png *.jpg)".
        filters << Q(f.name).section('(', 0, 0).trimmed() + " (" + patterns.join(' ') + ")";
    }
    if (!filters.isEmpty())
        fd.setNameFilters(filters);
    // Cancelling gives no path, which is different from an empty one.
    if (fd.exec() != QDialog::Accepted || fd.selectedFiles().isEmpty())
        return std::nullopt;
    return fd.selectedFiles().first().toStdString();
}

bool CQtBackend::Screenshot(CDialog& dlg, const std::string& path, std::string& error)
{
    auto it = m_impl->views.find(&dlg);
    if (it == m_impl->views.end() || !it->second.window) {
        error = "the dialog has no window";
        return false;
    }
    // Brings the window up to date first, so that changes still waiting in the queue are in the
    // picture.
    ProcessEvents();
    const QPixmap pm = it->second.window->grab();
    // The error text is written only on failure; on success the caller's string stays as it was.
    if (pm.isNull() || !pm.save(Q(path), "PNG")) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace ui
