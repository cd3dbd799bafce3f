/*
 * Holds the state of one control and reports changes to the owning dialog through Changed, which
 * passes the id and the control to ControlChanged. Setters bring their input into range first;
 * many then compare it with the stored value and report only a real difference. Combo boxes derive
 * their text from the selected item, so their items, item images and selection have to stay
 * consistent with one another.
 */
#include "ui/Control.h"

#include "ui/Dialog.h"

#include <algorithm>

namespace ui {

CControl::CControl(CDialog& owner, const CControlTemplate& t)
    : m_owner(owner),
      m_id(t.id),
      m_kind(t.kind),
      m_style(t.style),
      m_layout(t.layout),
      m_buddy(t.buddy),
      m_limit(t.limit),
      m_grow(t.grow),
      m_font(t.font),
      m_text(t.caption),
      m_visible(!(t.style & StyleHidden)),
      m_enabled(!(t.style & StyleDisabled)),
      m_check((t.style & StyleChecked) ? 1 : 0),
      m_picture(t.picture)
{
    // These kinds take what they show from items or rows, so the template's caption is not kept as
    // text.
    if (m_kind == Kind::Combo || m_kind == Kind::ComboEx || m_kind == Kind::ListView)
        m_text.clear();
}

void CControl::SetFont(std::optional<ControlFont> font)
{
    if (m_font == font)
        return;
    m_font = std::move(font);
    Changed();
}

std::string CControl::Text() const
{
    if (m_kind == Kind::Combo || m_kind == Kind::ComboEx)
        return m_sel >= 0 ? m_items[static_cast<size_t>(m_sel)] : std::string();
    return m_text;
}

// On a combo box this selects the first item with exactly this text, and clears the selection if
// there is none. Elsewhere an unchanged text returns early, so an edit handler that sets the same
// text again does not trigger itself.
void CControl::SetText(const std::string& text)
{
    if (m_kind == Kind::Combo || m_kind == Kind::ComboEx) {
        SetCurSel(FindStringExact(text));
        return;
    }
    if (m_text == text)
        return;
    m_text = text;
    Changed();
    // The new text is stored and reported first, so code reached from EditChanged already reads
    // the new value.
    if (m_kind == Kind::Edit)
        m_owner.EditChanged(m_id);
}

void CControl::Show(bool visible)
{
    if (m_visible != visible) {
        m_visible = visible;
        Changed();
    }
}

void CControl::Enable(bool enabled)
{
    if (m_enabled != enabled) {
        m_enabled = enabled;
        Changed();
    }
}

void CControl::SetCheck(int check)
{
    check = std::clamp(check, 0, 2);
    if (m_check != check) {
        m_check = check;
        Changed();
    }
}

void CControl::SetReadOnly(bool readOnly)
{
    m_style = readOnly ? (m_style | StyleReadOnly) : (m_style & ~StyleReadOnly);
    Changed();
}

// Negative limits become 0. Text already present is not shortened, and the owner is not told.
void CControl::SetLimit(int chars)
{
    m_limit = std::max(0, chars);
}

// Items and images are parallel vectors and are cleared together. The selection must go too, since
// Text uses it as an index; the image list stays.
void CControl::ResetContent()
{
    m_items.clear();
    m_itemImages.clear();
    m_sel = -1;
    Changed();
}

int CControl::AddString(const std::string& text, int image)
{
    m_items.push_back(text);
    m_itemImages.push_back(image);
    Changed();
    return static_cast<int>(m_items.size()) - 1;
}

// An index out of range clears the selection: with three items, 3 becomes -1. Returns whether an
// item is selected afterwards, so a deliberate -1 returns false as well.
bool CControl::SetCurSel(int index)
{
    if (index < -1 || index >= Count())
        index = -1;
    if (m_sel != index) {
        m_sel = index;
        Changed();
    }
    return index >= 0;
}

int CControl::FindStringExact(const std::string& text) const
{
    auto it = std::find(m_items.begin(), m_items.end(), text);
    return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

void CControl::SetImageList(std::vector<int> pictureIds)
{
    m_imageList = std::move(pictureIds);
    Changed();
}

void CControl::InsertColumn(const std::string& title, int width)
{
    m_columns.push_back({title, width});
    // Existing rows get an empty cell for the new column.
    for (auto& r : m_rows)
        r.resize(m_columns.size());
    Changed();
}

void CControl::DeleteAllItems()
{
    m_rows.clear();
    m_selRow = -1;
    Changed();
}

int CControl::InsertItem(const std::string& firstColumn)
{
    // At least one cell is made even without columns, because the next line writes to row[0].
    std::vector<std::string> row(std::max<size_t>(1, m_columns.size()));
    row[0] = firstColumn;
    m_rows.push_back(std::move(row));
    Changed();
    return static_cast<int>(m_rows.size()) - 1;
}

void CControl::SetItemText(int row, int column, const std::string& text)
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || column < 0)
        return;
    auto& r = m_rows[static_cast<size_t>(row)];
    // A column beyond the row's end widens that row only; GetItemText returns "" for cells a row
    // does not have.
    if (static_cast<size_t>(column) >= r.size())
        r.resize(static_cast<size_t>(column) + 1);
    r[static_cast<size_t>(column)] = text;
    Changed();
}

std::string CControl::GetItemText(int row, int column) const
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || column < 0)
        return {};
    const auto& r = m_rows[static_cast<size_t>(row)];
    return static_cast<size_t>(column) < r.size() ? r[static_cast<size_t>(column)] : std::string();
}

void CControl::SelectRow(int row)
{
    if (row < -1 || row >= static_cast<int>(m_rows.size()))
        row = -1;
    if (m_selRow != row) {
        m_selRow = row;
        Changed();
    }
}

// Bounds given in reverse are swapped, which std::clamp needs as it requires min <= max. The
// position is pulled in too: 30 becomes 10 when the range shrinks to 0..10.
void CControl::SetRange(int minValue, int maxValue)
{
    m_min = std::min(minValue, maxValue);
    m_max = std::max(minValue, maxValue);
    m_pos = std::clamp(m_pos, m_min, m_max);
    Changed();
}

void CControl::SetPos(int pos)
{
    pos = std::clamp(pos, m_min, m_max);
    if (m_pos != pos) {
        m_pos = pos;
        Changed();
    }
}

void CControl::SetPicture(int pictureId)
{
    if (m_picture != pictureId) {
        m_picture = pictureId;
        Changed();
    }
}

void CControl::SetGraph(GraphData g)
{
    // Only the first three curves are kept.
    if (g.curves.size() > 3)
        g.curves.resize(3);
    m_graph = std::move(g);
    Changed();
}

void CControl::SetImage(ImageData image)
{
    // The sign is tested first because a negative size would turn into a huge value in the cast. A
    // 32 x 32 image needs exactly 3072 bytes; on a mismatch an empty image is stored.
    if (image.width < 0 || image.height < 0 ||
        image.rgb.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3)
        image = ImageData{};
    m_image = std::move(image);
    Changed();
}

void CControl::SetZoom(int level)
{
    m_zoom = std::clamp(level, 0, kMaxPreviewZoom);
    // Scroll positions may not exceed the zoom level: going from level 10 to 4 turns a scroll of 8
    // into 4. SetScroll keeps the same rule, so set the zoom before the scroll.
    m_scrollX = std::min(m_scrollX, m_zoom);
    m_scrollY = std::min(m_scrollY, m_zoom);
    Changed();
}

void CControl::SetScroll(int x, int y)
{
    m_scrollX = std::clamp(x, 0, m_zoom);
    m_scrollY = std::clamp(y, 0, m_zoom);
    Changed();
}

void CControl::Invalidate()
{
    Changed();
}

void CControl::Changed()
{
    m_owner.ControlChanged(m_id, this);
}

} // namespace ui
