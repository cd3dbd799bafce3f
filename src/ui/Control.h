#pragma once

#include "ui/DialogTemplate.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class CDialog;

struct ListColumn {
    std::string title;
    int width = 80; // pixels
};

// Data of a custom-painted graph: up to three curves over a value range.
struct GraphData {
    double minValue = 0;
    double maxValue = 255;
    std::vector<std::vector<double>> curves;
    bool operator==(const GraphData&) const = default;
};

// An 8-bit RGB image for the preview area, top line first.
struct ImageData {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // width * height * 3
    bool operator==(const ImageData&) const = default;
};

// The state of one control. The dialog owns it; every change goes through the setters,
// which tell the backend to show it. Reading is free on the dialog's thread.
class CControl {
public:
    CControl(CDialog& owner, const CControlTemplate& t);

    int Id() const { return m_id; }
    Kind GetKind() const { return m_kind; }
    unsigned GetStyle() const { return m_style; }
    bool HasStyle(unsigned s) const { return (m_style & s) != 0; }
    const LayoutHint& Layout() const { return m_layout; }
    int Buddy() const { return m_buddy; }
    int Limit() const { return m_limit; }
    // GrowX / GrowY: follows its resizable dialog's size.
    unsigned GrowFlags() const { return m_grow; }

    // The control's own font, if it has one (else the dialog's).
    const std::optional<ControlFont>& Font() const { return m_font; }
    void SetFont(std::optional<ControlFont> font);

    // Window text (for combo boxes: the selected item's text).
    std::string Text() const;
    void SetText(const std::string& text);
    bool Visible() const { return m_visible; }
    void Show(bool visible);
    bool Enabled() const { return m_enabled; }
    void Enable(bool enabled);
    int Check() const { return m_check; }
    void SetCheck(int check);
    void SetReadOnly(bool readOnly);
    void SetLimit(int chars);

    // Combo boxes (and extended combo boxes: image = index into the image list).
    void ResetContent();
    int AddString(const std::string& text, int image = -1);
    int Count() const { return static_cast<int>(m_items.size()); }
    const std::vector<std::string>& Items() const { return m_items; }
    const std::vector<int>& ItemImages() const { return m_itemImages; }
    int CurSel() const { return m_sel; }
    bool SetCurSel(int index); // -1 clears
    int FindStringExact(const std::string& text) const;
    void SetImageList(std::vector<int> pictureIds); // 48 x 48 pictures by picture id
    const std::vector<int>& ImageList() const { return m_imageList; }

    // List view in report style.
    void InsertColumn(const std::string& title, int width);
    const std::vector<ListColumn>& Columns() const { return m_columns; }
    void DeleteAllItems();
    int InsertItem(const std::string& firstColumn); // appends a row, returns its index
    void SetItemText(int row, int column, const std::string& text);
    std::string GetItemText(int row, int column) const;
    const std::vector<std::vector<std::string>>& Rows() const { return m_rows; }
    int SelectedRow() const { return m_selRow; }
    void SelectRow(int row);

    // Track bars, scroll bars, up-down controls and progress bars.
    void SetRange(int minValue, int maxValue);
    int Min() const { return m_min; }
    int Max() const { return m_max; }
    void SetPos(int pos); // clamped to the range
    int Pos() const { return m_pos; }
    void SetLineStep(int step) { m_lineStep = step; }
    void SetPageStep(int step) { m_pageStep = step; }
    int LineStep() const { return m_lineStep; }
    int PageStep() const { return m_pageStep; }

    // Pictures.
    void SetPicture(int pictureId);
    int Picture() const { return m_picture; }

    // Custom-painted areas.
    void SetGraph(GraphData g);
    const GraphData& Graph() const { return m_graph; }
    // A preview area shows its image whole at zoom level 0 and one (level + 1)-th of it at
    // a deeper level, from scroll positions 0..level in steps of that part (see
    // PreviewGeometry.h). An image whose pixels do not match its size shows nothing.
    static constexpr int kMaxPreviewZoom = 100;
    void SetImage(ImageData image);
    const ImageData& Image() const { return m_image; }
    void SetZoom(int level); // clamped to 0..kMaxPreviewZoom; the scroll positions follow
    int Zoom() const { return m_zoom; }
    void SetScroll(int x, int y); // each clamped to 0..Zoom()
    int ScrollX() const { return m_scrollX; }
    int ScrollY() const { return m_scrollY; }
    // Asks for a repaint of a custom-painted area after its data changed elsewhere.
    void Invalidate();

private:
    void Changed();

    CDialog& m_owner;
    int m_id;
    Kind m_kind;
    unsigned m_style;
    LayoutHint m_layout;
    int m_buddy;
    int m_limit;
    unsigned m_grow;
    std::optional<ControlFont> m_font;
    std::string m_text;
    bool m_visible;
    bool m_enabled;
    int m_check;
    std::vector<std::string> m_items;
    std::vector<int> m_itemImages;
    std::vector<int> m_imageList;
    int m_sel = -1;
    std::vector<ListColumn> m_columns;
    std::vector<std::vector<std::string>> m_rows;
    int m_selRow = -1;
    int m_min = 0, m_max = 100, m_pos = 0, m_lineStep = 1, m_pageStep = 10;
    int m_picture = 0;
    GraphData m_graph;
    ImageData m_image;
    int m_zoom = 0, m_scrollX = 0, m_scrollY = 0;
};

} // namespace ui
