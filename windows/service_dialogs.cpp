// Service layer, second half: client dialogs (modeless dialogs embedded in
// a window, which is fitted around them), the client-dialog table the
// message loop consults, the window-kind query, focus, keeping windows on
// the screen, tool bar measures, brushes and control colours. The program
// has no tool bars, scrolled dialogs, control fonts, context help or MDI
// windows; of those families only what its windows reach is here.
#include <cstring>
#include <vector>

#include "windows/service.h"
#include "windows/tarvex31.h"

namespace {

constexpr char brush_property[] = "BLDPROPHBRUSH";

// Style bits changed in a client dialog's template before it is created
// (the template's own style is left as it is: we work on a copy).
constexpr DWORD client_dialog_removed =
    WS_POPUP | WS_MINIMIZE | WS_MAXIMIZE | WS_BORDER | WS_DLGFRAME | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME |
    DS_SYSMODAL;
constexpr DWORD toolbar_removed = WS_POPUP | WS_MINIMIZE | WS_MAXIMIZE | DS_SYSMODAL;
constexpr DWORD embedded_added = WS_CHILD | WS_CLIPSIBLINGS;

struct client_entry {
    HWND dialog;
    DLGPROC procedure;
};

std::vector<client_entry>& client_table()
{
    static std::vector<client_entry> table;
    return table;
}

// The first child of `parent` that answers `kind`.
HWND child_of_kind(HWND parent, WORD kind)
{
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (BLDWindowKind(child) == kind)
            return child;
    return nullptr;
}

} // namespace

WORD BLDWindowKind(HWND window)
{
    WORD kind = 0;
    if (window && IsWindow(window))
        SendMessageA(window, wBLDWindowType, 0, reinterpret_cast<LPARAM>(&kind));
    return kind;
}

HWND BLDCreateClientDlg(const char* template_name, HWND window, UINT message, DLGPROC procedure, WORD kind,
                        BOOL use_main_window)
{
    if (use_main_window)
        window = MainhWnd;
    if (!IsWindow(window) || (hMDIClient && kind == window_kinds::client_dialog && window == MainhWnd))
        return nullptr;
    // The parent is the first window, from `window` upwards, that is not one
    // of the layer's own (tool bar or client dialog).
    HWND parent = window;
    while (parent && BLDWindowKind(parent) != window_kinds::none)
        parent = GetParent(parent);
    if (!IsWindow(parent))
        return nullptr;
    // A window holds one client dialog and one tool bar of each side.
    if (HWND old = child_of_kind(parent, kind))
        DestroyWindow(old);

    HRSRC found = FindResourceA(hInst, template_name, reinterpret_cast<LPCSTR>(RT_DIALOG));
    HGLOBAL loaded = found ? LoadResource(hInst, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    DWORD size = found ? SizeofResource(hInst, found) : 0;
    if (!bytes || size < sizeof(DLGTEMPLATE))
        return nullptr;
    std::vector<unsigned char> copy(static_cast<const unsigned char*>(bytes),
                                    static_cast<const unsigned char*>(bytes) + size);
    // DLGTEMPLATE is only 2-byte aligned in a resource; copy the style out
    // and back rather than reach it through a misaligned pointer.
    DWORD style;
    std::memcpy(&style, copy.data(), sizeof style);
    style &= ~(kind == window_kinds::client_dialog ? client_dialog_removed : toolbar_removed);
    style |= embedded_added;
    std::memcpy(copy.data(), &style, sizeof style);
    std::vector<WORD> aligned((copy.size() + 1) / 2);
    std::memcpy(aligned.data(), copy.data(), copy.size());

    HWND dialog = CreateDialogIndirectParamA(hInst, reinterpret_cast<const DLGTEMPLATE*>(aligned.data()), parent,
                                             procedure, 0);
    if (!dialog || !IsWindow(dialog))
        return nullptr;
    if (kind == window_kinds::client_dialog) {
        BLDMoveDlgClient(parent, dialog);
        SetFocus(dialog);
    }
    if (message == WM_COMMAND && kind != window_kinds::client_dialog) {
        if (HWND client = child_of_kind(parent, window_kinds::client_dialog))
            BLDMoveDlgClient(parent, client);
        RECT r;
        GetClientRect(parent, &r);
        PostMessageA(parent, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r.right, r.bottom));
    }
    return dialog;
}

BOOL BLDAddClientDlg(HWND dialog, DLGPROC procedure)
{
    client_table().push_back({dialog, procedure});
    return 1;
}

BOOL BLDRemoveClientDlg(HWND dialog)
{
    auto& table = client_table();
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it->dialog == dialog) {
            table.erase(it);
            return 1;
        }
    }
    return 0;
}

BOOL BLDIsClientDlgDialogMessage(MSG* message)
{
    // A copy: a dialog may leave the table while it handles the message.
    auto table = client_table();
    for (const client_entry& entry : table)
        if (IsWindow(entry.dialog) && IsDialogMessageA(entry.dialog, message))
            return 1;
    return 0;
}

std::size_t BLDClientDlgCount() { return client_table().size(); }

void BLDCalcToolbarFrame(HWND window, int* left, int* top, int* right, int* bottom)
{
    *left = *top = *right = *bottom = 0;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT r;
        GetWindowRect(child, &r);
        switch (BLDWindowKind(child)) {
        case window_kinds::toolbar_top:
            *top = r.bottom - r.top;
            break;
        case window_kinds::toolbar_bottom:
            *bottom = r.bottom - r.top;
            break;
        case window_kinds::toolbar_left:
            *left = r.right - r.left;
            break;
        case window_kinds::toolbar_right:
            *right = r.right - r.left;
            break;
        default:
            break;
        }
    }
}

void BLDSizeToolBars(HWND window, UINT, WPARAM size_type, int width, int height, BOOL flag)
{
    if (size_type != SIZE_RESTORED && size_type != SIZE_MAXIMIZED)
        return;
    int left, top, right, bottom;
    BLDCalcToolbarFrame(window, &left, &top, &right, &bottom);
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT r;
        GetWindowRect(child, &r);
        int w = r.right - r.left, h = r.bottom - r.top;
        // With the flag the top and bottom bars span the whole width and
        // the side bars fit between them; without it the other way round.
        switch (BLDWindowKind(child)) {
        case window_kinds::toolbar_top:
            MoveWindow(child, flag ? 0 : left, 0, flag ? width : width - left - right, h, TRUE);
            break;
        case window_kinds::toolbar_bottom:
            MoveWindow(child, flag ? 0 : left, height - h, flag ? width : width - left - right, h, TRUE);
            break;
        case window_kinds::toolbar_left:
            MoveWindow(child, 0, flag ? top : 0, w, flag ? height - top - bottom : height, TRUE);
            break;
        case window_kinds::toolbar_right:
            MoveWindow(child, width - w, flag ? top : 0, w, flag ? height - top - bottom : height, TRUE);
            break;
        default:
            break;
        }
    }
}

void BLDMoveDlgClient(HWND parent, HWND dialog)
{
    int left, top, right, bottom;
    BLDCalcToolbarFrame(parent, &left, &top, &right, &bottom);
    RECT client, outer, inner;
    GetClientRect(parent, &client);
    GetWindowRect(parent, &outer);
    bool child = (GetWindowLongA(parent, GWL_STYLE) & WS_CHILD) != 0;
    if (child)
        MapWindowPoints(HWND_DESKTOP, GetParent(parent), reinterpret_cast<POINT*>(&outer), 2);
    GetWindowRect(dialog, &inner);
    int dx = (inner.right - inner.left) - client.right;
    int dy = (inner.bottom - inner.top) - client.bottom;
    int width = outer.right - outer.left + dx + left + right;
    int height = outer.bottom - outer.top + dy + top + bottom;
    if (child)
        MoveWindow(parent, outer.left, outer.top, width, height, TRUE);
    else
        BLDMoveWindow(parent, outer.left, outer.top, width, height, TRUE);
    SetWindowPos(dialog, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A menu bar that wrapped onto two lines takes client height: grow by
    // what is missing.
    GetClientRect(parent, &client);
    int wanted = (inner.bottom - inner.top) + top + bottom;
    if (client.bottom < wanted) {
        GetWindowRect(parent, &outer);
        if (child)
            MapWindowPoints(HWND_DESKTOP, GetParent(parent), reinterpret_cast<POINT*>(&outer), 2);
        MoveWindow(parent, outer.left, outer.top, outer.right - outer.left,
                   outer.bottom - outer.top + (inner.bottom - inner.top) - client.bottom, TRUE);
    }
}

BOOL BLDMoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint)
{
    int screen_width = GetSystemMetrics(SM_CXSCREEN);
    int screen_height = GetSystemMetrics(SM_CYSCREEN);
    if (width <= screen_width && x + width > screen_width)
        x = screen_width - width;
    if (height <= screen_height && y + height > screen_height)
        y = screen_height - height;
    return MoveWindow(window, x, y, width, height, repaint);
}

void BLDSetClientFocus(HWND window)
{
    if (HWND client = child_of_kind(window, window_kinds::client_dialog))
        SetFocus(client);
}

void BLDClientMove(HWND window)
{
    HWND active = GetActiveWindow();
    if (active != window && active != MainhWnd)
        return;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        WORD kind = BLDWindowKind(child);
        if (kind >= window_kinds::toolbar_top && kind <= window_kinds::client_dialog)
            SetFocus(child);
    }
}

BOOL BLDInitSolidBrush(HWND window, COLORREF colour)
{
    if (!IsWindow(window))
        return 0;
    HBRUSH brush = CreateSolidBrush(colour);
    if (!brush)
        return 0;
    SetPropA(window, brush_property, brush);
    return 1;
}

BOOL BLDInitPatternBrush(HWND window, const char* bitmap_name)
{
    if (!IsWindow(window))
        return 0;
    HBITMAP bitmap = BLDLoadBitmap(hBMPInst ? hBMPInst : hInst, bitmap_name);
    if (!bitmap)
        return 0;
    HBRUSH brush = CreatePatternBrush(bitmap);
    DeleteObject(bitmap);
    if (!brush)
        return 0;
    SetPropA(window, brush_property, brush);
    return 1;
}

BOOL BLDExitBrush(HWND window)
{
    if (!IsWindow(window))
        return 0;
    HANDLE brush = RemovePropA(window, brush_property);
    if (!brush)
        return 0;
    DeleteObject(brush);
    return 1;
}

HBRUSH BLDGetGlobalBrush(HWND control, HDC dc)
{
    char name[32] = "";
    GetClassNameA(control, name, int(sizeof name));
    struct switch_for_class {
        const char* name;
        DWORD bit;
    };
    static const switch_for_class switches[] = {{"EDIT", 0x10},    {"COMBOBOX", 0x04}, {"LISTBOX", 0x08},
                                                {"BUTTON", 0x02},  {"SCROLLBAR", 0x20}, {"STATIC", 0x40}};
    for (const auto& s : switches) {
        if (lstrcmpiA(name, s.name) == 0 && (dwDialogProp & s.bit)) {
            SetBkColor(dc, light_grey);
            return static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
        }
    }
    return nullptr;
}

HBRUSH BLDCtlColorDefaultBrush(HWND control, HDC dc)
{
    if (HBRUSH grey = BLDGetGlobalBrush(control, dc))
        return grey;
    if (auto background = reinterpret_cast<HBRUSH>(GetClassLongPtrA(control, GCLP_HBRBACKGROUND)))
        return background;
    return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
}

HBRUSH BLDCtlColorPropBrush(HWND control, HDC dc)
{
    if (auto brush = static_cast<HBRUSH>(GetPropA(control, brush_property)))
        return brush;
    return BLDCtlColorDefaultBrush(control, dc);
}

HBRUSH BLDCtlColorStockBrush(HWND control, HDC dc, int stock)
{
    if (auto brush = static_cast<HBRUSH>(GetStockObject(stock)))
        return brush;
    return BLDCtlColorDefaultBrush(control, dc);
}

BOOL BLDHelpFilter(HWND, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result, BOOL)
{
    // Grey dialog colouring, when switched on; the message still goes to
    // the window's own handling.
    if ((dwDialogProp & 0x01) && message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        HDC dc = reinterpret_cast<HDC>(wparam);
        HWND control = reinterpret_cast<HWND>(lparam);
        if (message == WM_CTLCOLORLISTBOX || message == WM_CTLCOLORMSGBOX) {
            if (HBRUSH brush = BLDGetGlobalBrush(control, dc))
                *result = reinterpret_cast<LRESULT>(brush);
        } else {
            SetBkColor(dc, light_grey);
            *result = reinterpret_cast<LRESULT>(GetStockObject(LTGRAY_BRUSH));
        }
    }
    // Context help is not part of this program (bHelpSupport stays 0).
    return 0;
}
