// Service layer, first half: message boxes from string resources, bitmaps
// and icons drawn into owner-drawn controls, and three-dimensional bitmap
// buttons. Bitmaps are loaded, drawn and released on every draw; the pens
// of a button frame are made and deleted on each draw.
#include <cstring>
#include <string>

#include "windows/resource.h"
#include "windows/service.h"
#include "windows/tarvex31.h"

namespace {

// Caption of every box BLDDisplayMessage shows, including the fallback box used when a string
// resource cannot be loaded.
constexpr char caption[] = "Tarvex";
// BLDDrawItem reads at most this many characters of a button's text; "WMP3DBUTTON" has 11, so a
// text longer than 20 cannot match.
constexpr int button_text_chars = 20;

// Module that bitmaps and icons come from: hBMPInst, which is set to hInst on first use if it is
// still null, so every later call reads the same module.
HINSTANCE bitmap_instance()
{
    if (!hBMPInst)
        hBMPInst = hInst;
    return hBMPInst;
}

// Stock objects are never deleted, so fetching this brush once and keeping it for the whole run
// needs no release.
HBRUSH light_grey_stock_brush()
{
    static HBRUSH brush = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    return brush;
}

// A line from (x0, y0) up to, not including, (x1, y1).
void line(HDC dc, int x0, int y0, int x1, int y1)
{
    // LineTo leaves its end point unpainted, which is why the frame code below passes end points
    // one beyond the last pixel wanted.
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

// Null and "" both mean no image, so a caller can pass either for an unused state.
bool empty(const char* name) { return !name || !*name; }

} // namespace

// With string_id 0 nothing is loaded, so an extra "abc" is shown as " abc", with a leading space.
int BLDDisplayMessage(HWND window, UINT string_id, const char* extra, UINT style)
{
    char text[message_buffer_chars] = "";
    if (string_id != 0 && LoadStringA(hInst, string_id, text, int(sizeof text)) == 0) {
        MessageBoxA(window, "Cannot load string.", caption, MB_SYSTEMMODAL | MB_ICONHAND);
        return 0;
    }
    // The loaded text, a space and the extra text only when all fit.
    if (extra && std::strlen(text) + 1 + std::strlen(extra) + 1 <= sizeof text) {
        // Example: a 150-character string and a 60-character extra need 150 + 1 + 60 + 1 = 212 >
        // 200, so the extra is dropped whole rather than cut.
        std::strcat(text, " ");
        std::strcat(text, extra);
    }
    return MessageBoxA(window, text, caption, style);
}

HBITMAP BLDLoadBitmap(HINSTANCE instance, const char* name) { return LoadBitmapA(instance, name); }

BOOL BLDBitmapToScreen(HDC dc, const char* name, int x, int y, int width, int height, DWORD rop, BOOL stretch)
{
    // The bitmap is loaded on every call and deleted on every path out. A missing bitmap shows a
    // message naming it and draws nothing.
    HBITMAP bitmap = BLDLoadBitmap(bitmap_instance(), name);
    if (!bitmap) {
        BLDDisplayMessage(GetActiveWindow(), IDS_CANNOT_LOAD_BITMAP, name, MB_ICONASTERISK);
        return 0;
    }
    HDC memory = CreateCompatibleDC(dc);
    // A blit source must be a bitmap selected into a memory DC. If creating or selecting fails,
    // whatever was already made is released.
    HGDIOBJ old = memory ? SelectObject(memory, bitmap) : nullptr;
    if (!memory || !old) {
        if (memory)
            DeleteDC(memory);
        DeleteObject(bitmap);
        return 0;
    }
    // Stretching maps the whole bitmap onto width × height. Without it, the bitmap is copied at
    // its own size from its top-left corner and clipped to the target.
    if (stretch) {
        BITMAP info{};
        GetObjectA(bitmap, sizeof info, &info);
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchBlt(dc, x, y, width, height, memory, 0, 0, info.bmWidth, info.bmHeight, rop);
    } else {
        BitBlt(dc, x, y, width, height, memory, 0, 0, rop);
    }
    // The loaded bitmap cannot be deleted while it is selected, so the DC's original bitmap goes
    // back in first.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
    return 1;
}

BOOL BLDDrawBitmap(const DRAWITEMSTRUCT* item, const char* name, BOOL stretch)
{
    // On a device that cannot blit, nothing is drawn and the result is 0.
    if (!(GetDeviceCaps(item->hDC, RASTERCAPS) & RC_BITBLT))
        return 0;
    const RECT& r = item->rcItem;
    return BLDBitmapToScreen(item->hDC, name, r.left, r.top, r.right - r.left, r.bottom - r.top, SRCCOPY, stretch);
}

BOOL BLDDrawIcon(const DRAWITEMSTRUCT* item, const char* name)
{
    HICON icon = LoadIconA(bitmap_instance(), name);
    if (!icon) {
        BLDDisplayMessage(GetActiveWindow(), IDS_CANNOT_LOAD_ICON, name, MB_ICONASTERISK);
        return 0;
    }
    // The icon goes to the DC origin (0,0), not to rcItem's corner, with MM_TEXT forced so that
    // units are pixels.
    SetMapMode(item->hDC, MM_TEXT);
    DrawIcon(item->hDC, 0, 0, icon);
    return 1;
}

BOOL BLDDrawItem(HWND, const DRAWITEMSTRUCT* item)
{
    if (item->CtlType != ODT_BUTTON)
        return 0;
    char text[button_text_chars + 1] = "";
    GetWindowTextA(item->hwndItem, text, int(sizeof text));
    if (lstrcmpiA(text, "WMP3DBUTTON") != 0)
        return 0;
    // With no names at all, this takes the auto-state path with an empty image: a grey face in a
    // bevelled frame. The result stays 1 even when a focus-only change draws nothing.
    BLDDrawStateBitmap(item, nullptr, nullptr, nullptr, nullptr, FALSE);
    return 1;
}

BOOL BLDDrawStateBitmap(const DRAWITEMSTRUCT* item, const char* up, const char* focus, const char* down,
                        const char* disabled, BOOL stretch)
{
    // With only an up image, code draws the frame around it. Naming any other state switches to
    // one whole picture per state, with no frame drawn.
    if (empty(focus) && empty(down) && empty(disabled))
        return BLDDrawAutoState(item, up, TRUE, stretch);
    const char* name = nullptr;
    // States are tried as disabled, then pressed, then focused, then up, and an empty name falls
    // through to the next. Example: pressed and focused with no down image gives the focus image.
    if ((item->itemState & ODS_DISABLED) && !empty(disabled))
        name = disabled;
    else if ((item->itemState & ODS_SELECTED) && !empty(down))
        name = down;
    else if ((item->itemState & ODS_FOCUS) && !empty(focus))
        name = focus;
    else if (!empty(up))
        name = up;
    // When up is empty and no named state applies, nothing is drawn but 1 is still returned.
    if (!name)
        return 1;
    return BLDDrawBitmap(item, name, stretch);
}

BOOL BLDDrawStateIcon(const DRAWITEMSTRUCT* item, const char* up, const char* focus, const char* down,
                      const char* disabled)
{
    // Same choice as for bitmaps; icons are never stretched.
    if (empty(focus) && empty(down) && empty(disabled))
        return BLDDrawAutoState(item, up, FALSE, FALSE);
    const char* name = nullptr;
    if ((item->itemState & ODS_DISABLED) && !empty(disabled))
        name = disabled;
    else if ((item->itemState & ODS_SELECTED) && !empty(down))
        name = down;
    else if ((item->itemState & ODS_FOCUS) && !empty(focus))
        name = focus;
    else if (!empty(up))
        name = up;
    if (!name)
        return 1;
    return BLDDrawIcon(item, name);
}

bool BLDIsTwoColourDevice(HDC dc)
{
    // A memory device context shows what its bitmap holds; NUMCOLORS there
    // still describes the display it was made for.
    if (GetObjectType(dc) == OBJ_MEMDC) {
        BITMAP info{};
        HGDIOBJ bitmap = GetCurrentObject(dc, OBJ_BITMAP);
        if (bitmap && GetObjectA(bitmap, sizeof info, &info))
            return info.bmBitsPixel * info.bmPlanes <= 1;
    }
    // NUMCOLORS is -1 on displays of more than 256 colours.
    int colours = GetDeviceCaps(dc, NUMCOLORS);
    // Example: a 16-colour display reports 16, giving false; a monochrome display reports 2,
    // giving true.
    return colours >= 0 && colours <= 2;
}

BOOL BLDDrawAutoState(const DRAWITEMSTRUCT* item, const char* name, BOOL bitmap, BOOL stretch)
{
    // A focus change alone draws nothing: these buttons show no focus mark.
    if (item->CtlType != ODT_BUTTON || !(item->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)))
        return 0;
    HDC dc = item->hDC;
    const int L = item->rcItem.left, T = item->rcItem.top;
    // The image area is the item less 3 pixels of frame on each side. Example: a 40 × 30 item
    // gives a 34 × 24 image at (L+3, T+3).
    const int W = item->rcItem.right - item->rcItem.left - 6;
    const int H = item->rcItem.bottom - item->rcItem.top - 6;
    const bool pressed = (item->itemState & ODS_SELECTED) != 0;
    // The image sits 3 pixels in, one more while pressed: it moves one
    // pixel right and down.
    const int inset = pressed ? 4 : 3;

    if (empty(name)) {
        // With no image, the area is filled with light grey, giving a plain grey button.
        HGDIOBJ old = SelectObject(dc, light_grey_stock_brush());
        PatBlt(dc, L + inset, T + inset, W, H, PATCOPY);
        SelectObject(dc, old);
    } else if (bitmap) {
        // A bitmap that fails to load leaves the button undrawn, frame included.
        if (!BLDBitmapToScreen(dc, name, L + inset, T + inset, W, H, SRCCOPY, stretch))
            return 0;
    } else {
        HICON icon = LoadIconA(bitmap_instance(), name);
        if (!icon) {
            BLDDisplayMessage(GetActiveWindow(), IDS_CANNOT_LOAD_ICON, name, MB_ICONASTERISK);
            return 0;
        }
        // DrawIcon draws at the icon's own size; W and H do not scale it.
        DrawIcon(dc, L + inset, T + inset, icon);
    }

    if (item->itemState & ODS_DISABLED) {
        // Every other pixel light grey, the pattern shifted by one on
        // every other row.
        for (int y = 0; y < H; ++y)
            for (int x = y % 2; x < W; x += 2)
                SetPixel(dc, L + inset + x, T + inset + y, light_grey);
    }

    // R and B are the item's last column and row: L + W + 5 equals rcItem.right − 1.
    const int R = L + W + 5, B = T + H + 5;
    const bool two_colours = BLDIsTwoColourDevice(dc);
    HPEN black = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    // On a two-colour device, shadow and face become white, so only black and white lines are
    // drawn.
    HPEN shadow = CreatePen(PS_SOLID, 1, two_colours ? RGB(0xFF, 0xFF, 0xFF) : dark_grey);
    HPEN white = CreatePen(PS_SOLID, 1, RGB(0xFF, 0xFF, 0xFF));
    HPEN face = CreatePen(PS_SOLID, 1, two_colours ? RGB(0xFF, 0xFF, 0xFF) : light_grey);
    HGDIOBJ old_pen = SelectObject(dc, black);
    // The outer ring; its four corner pixels stay unpainted.
    line(dc, L + 1, T, R, T);
    line(dc, L + 1, B, R, B);
    line(dc, L, T + 1, L, B);
    line(dc, R, T + 1, R, B);
    // Raised: two white lines along the top and left, and two shadow lines along the bottom and
    // right.
    if (!pressed) {
        SelectObject(dc, white);
        line(dc, L + 1, T + 1, R - 1, T + 1);
        line(dc, L + 1, T + 2, L + 1, B - 1);
        line(dc, L + 2, T + 2, R - 2, T + 2);
        line(dc, L + 2, T + 3, L + 2, B - 2);
        SelectObject(dc, shadow);
        line(dc, R - 1, B - 1, L, B - 1);
        line(dc, R - 1, B - 2, R - 1, T);
        line(dc, R - 2, B - 2, L + 1, B - 2);
        line(dc, R - 2, B - 3, R - 2, T + 1);
    } else {
        // A second black ring, then shadow and face inside it.
        line(dc, L + 1, T + 1, R, T + 1);
        line(dc, L + 1, T + 2, L + 1, B);
        line(dc, R - 1, B - 1, L, B - 1);
        line(dc, R - 1, B - 2, R - 1, T);
        // Sunken: shadow and face lines on the top and left only, so the image, shifted one pixel,
        // looks pushed in.
        SelectObject(dc, shadow);
        line(dc, L + 2, T + 2, R - 1, T + 2);
        line(dc, L + 2, T + 3, L + 2, B - 1);
        SelectObject(dc, face);
        line(dc, L + 3, T + 3, R - 1, T + 3);
        line(dc, L + 3, T + 4, L + 3, B - 1);
    }
    // A pen cannot be deleted while selected, so the DC's own pen is restored before the four pens
    // are deleted.
    SelectObject(dc, old_pen);
    DeleteObject(black);
    DeleteObject(shadow);
    DeleteObject(white);
    DeleteObject(face);
    return 1;
}
