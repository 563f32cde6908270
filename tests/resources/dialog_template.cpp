/*
 * Parses a Windows dialog template resource, in either its plain or its extended form, from a byte
 * buffer into a DialogTemplate. Reader walks the buffer from the front, assembling little-endian
 * words and dwords. On its first read past the end it clears a flag that stays cleared; from then
 * on every read returns 0. ParseDialogTemplate reads the header, optional font and each item in
 * the fixed order the format lays them out. It checks the flag only between items and once at the
 * end, so a short buffer is reported after the fact, with the offset where reading stopped.
 */
#include "tests/resources/dialog_template.h"

#include <windows.h>

namespace {

class Reader {
public:
    // Data is borrowed, not copied: the buffer must outlive the Reader.
    Reader(const uint8_t* Data, size_t Size) : Data(Data), Size(Size) {}

    bool Ok() const { return Good; }
    size_t Offset() const { return Pos; }

    uint16_t Word() { return static_cast<uint16_t>(Take(2)); }
    uint32_t Dword() { return static_cast<uint32_t>(Take(4)); }
    // Sign-extends the 16-bit value, so coordinates such as 0xFFFE come out as -2 rather than
    // 65534.
    int Short() { return static_cast<int16_t>(Word()); }
    uint8_t Byte() { return static_cast<uint8_t>(Take(1)); }

    // Items start on a DWORD boundary, counted from the start of the template.
    void AlignDword() {
        while (Pos % 4 != 0) Skip(1);
    }
    void Skip(size_t Count) {
        if (Pos + Count > Size) Good = false;
        else Pos += Count;
    }

    // Reads UTF-16 units up to a terminating zero and keeps only ASCII: each unit of 0x80 or more
    // becomes '?'. A buffer that ends before the zero returns the text read so far, with Ok()
    // false.
    std::string Utf16String() {
        std::string text;
        for (;;) {
            const uint16_t c = Word();
            if (!Good || c == 0) return text;
            text += c < 0x80 ? static_cast<char>(c) : '?';
        }
    }

    // A menu, class or text field: empty, an ordinal, or a string.
    std::string SzOrOrd(bool ClassField) {
        // A leading 0xFFFF marks an ordinal in the next word; a leading 0 means the field is
        // empty; any other value is the first character of a string.
        const uint16_t first = Word();
        if (!Good || first == 0) return "";
        if (first == 0xFFFF) {
            const uint16_t ordinal = Word();
            if (ClassField) {
                static const char* const Names[] = {"BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX"};
                if (ordinal >= 0x80 && ordinal <= 0x85) return Names[ordinal - 0x80];
            }
            return "#" + std::to_string(ordinal);
        }
        // Rewinds over the word just read, because it is the string's first character and
        // Utf16String must see it.
        Pos -= 2;
        std::string text = Utf16String();
        if (ClassField) {
            // Uppercases ASCII only, so a class written as "button" compares equal to the ordinal
            // name "BUTTON".
            for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        }
        return text;
    }

private:
    // Assembles Count bytes little-endian; for example bytes C0 00 give 0x00C0. On a short buffer
    // Pos stays put, so Offset() reports where the data ran out.
    uint64_t Take(size_t Count) {
        if (Pos + Count > Size) {
            Good = false;
            return 0;
        }
        uint64_t value = 0;
        for (size_t i = 0; i < Count; ++i) value |= static_cast<uint64_t>(Data[Pos + i]) << (8 * i);
        Pos += Count;
        return value;
    }

    const uint8_t* Data;
    size_t Size;
    size_t Pos = 0;
    bool Good = true;
};

void ReadGeometry(Reader& In, int& X, int& Y, int& Width, int& Height) {
    X = In.Short();
    Y = In.Short();
    Width = In.Short();
    Height = In.Short();
}

}  // namespace

bool ParseDialogTemplate(const void* Data, size_t Size, DialogTemplate& Out, std::string& Error) {
    Reader in(static_cast<const uint8_t*>(Data), Size);
    Out = DialogTemplate{};
    const uint16_t version = in.Word();
    const uint16_t signature = in.Word();
    // An extended template opens with version 1 and signature 0xFFFF. Anything else is a plain
    // template, whose first dword is its style.
    Out.Extended = version == 1 && signature == 0xFFFF;
    int count = 0;
    if (Out.Extended) {
        in.Dword();  // help id
        Out.ExStyle = in.Dword();
        Out.Style = in.Dword();
    } else {
        // Rebuilds the plain style from the two words already read; for example version 0x00C0 and
        // signature 0x90C8 give 0x90C800C0.
        Out.Style = static_cast<uint32_t>(version) | static_cast<uint32_t>(signature) << 16;
        Out.ExStyle = in.Dword();
    }
    count = in.Word();
    ReadGeometry(in, Out.X, Out.Y, Out.Width, Out.Height);
    Out.Menu = in.SzOrOrd(false);
    Out.Class = in.SzOrOrd(true);
    Out.Caption = in.SzOrOrd(false);
    // The font block exists only when the style asks for one, and only the extended form carries
    // weight, italic and character set.
    if (Out.Style & (DS_SETFONT | DS_SHELLFONT)) {
        Out.PointSize = in.Word();
        if (Out.Extended) {
            in.Word();  // weight
            in.Byte();  // italic
            in.Byte();  // character set
        }
        Out.Font = in.Utf16String();
    }
    for (int i = 0; i < count && in.Ok(); ++i) {
        DialogItem item;
        in.AlignDword();
        if (Out.Extended) {
            in.Dword();  // help id
            item.ExStyle = in.Dword();
            item.Style = in.Dword();
            ReadGeometry(in, item.X, item.Y, item.Width, item.Height);
            item.Id = static_cast<int32_t>(in.Dword());
        } else {
            item.Style = in.Dword();
            item.ExStyle = in.Dword();
            ReadGeometry(in, item.X, item.Y, item.Width, item.Height);
            // The plain form stores a 16-bit id; the int16_t cast turns 0xFFFF into -1.
            item.Id = static_cast<int16_t>(in.Word());
        }
        item.Class = in.SzOrOrd(true);
        item.Text = in.SzOrOrd(false);
        // The leading word is the byte count of the creation data, which is skipped unread.
        in.Skip(in.Word());  // creation data
        Out.Items.push_back(item);
    }
    // On failure Out still holds every field and item read before the data ran out.
    if (!in.Ok()) {
        Error = "the template ends early, at byte " + std::to_string(in.Offset()) + " of " + std::to_string(Size);
        return false;
    }
    return true;
}
