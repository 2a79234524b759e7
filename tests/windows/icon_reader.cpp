// Reads a program's icon the way Windows' shell does, entry by entry, from
// inside Wine:
//   icon_reader.exe PROGRAM
// prints "<size> <width>x<height> <opaque pixels>" for each image of the
// program's first icon group (the one Explorer shows), and ends with status 0
// only when every image decodes to its own size and is neither empty nor a
// filled square. The images are PNG, which only Windows' own decoder can tell
// apart from a broken entry.

#include <windows.h>

#include <cstdio>
#include <vector>

namespace {

// RT_ICON and RT_GROUP_ICON, wide whether or not UNICODE is defined.
const auto iconImage = MAKEINTRESOURCEW(3);
const auto iconGroup = MAKEINTRESOURCEW(14);

#pragma pack(push, 2)
struct GroupEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
struct GroupHeader {
  WORD reserved, type, count;
  GroupEntry entries[1];
};
#pragma pack(pop)

// The pixels of the icon's colour image whose alpha is not zero, or -1.
long opaquePixels(HICON icon, int &width, int &height) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) {
    return -1;
  }
  BITMAP bitmap{};
  GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
  width = bitmap.bmWidth;
  height = bitmap.bmHeight;
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = -height;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  std::vector<DWORD> pixels(static_cast<size_t>(width) * height);
  HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, info.hbmColor, 0, height, pixels.data(),
                             &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  if (rows != height) {
    return -1;
  }
  long opaque = 0;
  for (const DWORD pixel : pixels) {
    opaque += (pixel >> 24) != 0;
  }
  return opaque;
}

bool readEntry(HMODULE program, const GroupEntry &entry) {
  const int size = entry.width == 0 ? 256 : entry.width;
  HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(entry.id), iconImage);
  HGLOBAL data = found ? LoadResource(program, found) : nullptr;
  HICON icon =
      data ? CreateIconFromResourceEx(static_cast<PBYTE>(LockResource(data)),
                                      SizeofResource(program, found), TRUE,
                                      0x00030000, 0, 0, LR_DEFAULTCOLOR)
           : nullptr;
  int width = 0;
  int height = 0;
  const long opaque = icon ? opaquePixels(icon, width, height) : -1;
  if (icon) {
    DestroyIcon(icon);
  }
  std::printf("%d %dx%d %ld\n", size, width, height, opaque);
  return width == size && height == size && opaque > 0 &&
         opaque < static_cast<long>(size) * size;
}

BOOL CALLBACK takeFirst(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
  *reinterpret_cast<LPCWSTR *>(found) = name;
  return FALSE;
}

} // namespace

int wmain(int argc, wchar_t **argv) {
  if (argc != 2) {
    return 2;
  }
  HMODULE program =
      LoadLibraryExW(argv[1], nullptr,
                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  LPCWSTR first = nullptr;
  if (program) {
    EnumResourceNamesW(program, iconGroup, takeFirst,
                       reinterpret_cast<LONG_PTR>(&first));
  }
  HRSRC group = first ? FindResourceW(program, first, iconGroup) : nullptr;
  HGLOBAL data = group ? LoadResource(program, group) : nullptr;
  if (data == nullptr) {
    std::printf("no icon\n");
    return 1;
  }
  const auto *header = static_cast<const GroupHeader *>(LockResource(data));
  bool good = header->count > 0;
  for (WORD i = 0; i < header->count; ++i) {
    good = readEntry(program, header->entries[i]) && good;
  }
  return good ? 0 : 1;
}
