#include "win32/platform/shell_link.h"

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shobjidl.h>

#include <string>

#include "core/base/errors.h"
#include "win32/platform/os_platform.h"
#include "win32/platform/shell_link_ids.h"
#include "win32/platform/text_conversion.h"

namespace zentrel {

const CLSID shell_link_class = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID shell_link_ansi_interface = {0x000214EE, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID shell_link_wide_interface = {0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID persist_file_interface = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

// In-process server, in-process handler or local server.
constexpr DWORD link_object_context = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

// Releases a COM interface when the scope ends, also when the run ends with an error.
template <typename Interface>
class interface_holder {
public:
    interface_holder() = default;
    ~interface_holder() {
        if (pointer_ != nullptr) pointer_->Release();
    }
    interface_holder(const interface_holder&) = delete;
    interface_holder& operator=(const interface_holder&) = delete;

    Interface* get() const { return pointer_; }
    void** address() { return reinterpret_cast<void**>(&pointer_); }

private:
    Interface* pointer_ = nullptr;
};

[[noreturn]] void cannot_create() { fail(MSG_CANT_CREATE_SHORTCUT); }

// The shell link interface of the platform: UTF-16 on the NT family, ANSI elsewhere. The
// link object takes its strings as they are; their results do not stop the shortcut.
template <typename Link, typename Text>
void set_link_fields(Link* link, const Text& target, const Text& description, const Text& arguments,
                     const Text& icon_file) {
    link->SetPath(target.c_str());
    link->SetDescription(description.c_str());
    link->SetArguments(arguments.c_str());
    link->SetIconLocation(icon_file.c_str(), 0);
}

template <typename Link>
void save_link(Link* link, const std::wstring& file_name) {
    interface_holder<IPersistFile> file;
    if (FAILED(link->QueryInterface(persist_file_interface, file.address())) || file.get() == nullptr) cannot_create();
    if (FAILED(file.get()->Save(file_name.c_str(), TRUE))) cannot_create();
}

// A free text in the ANSI code page, cut to fit a path-sized buffer at a character boundary
// (a double-byte character is never split).
std::string ansi_text_that_fits(const std::wstring& text) {
    std::string ansi = wide_to_ansi(text.c_str());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < ansi.size();) {
        const std::size_t step = IsDBCSLeadByte(static_cast<BYTE>(ansi[i])) && i + 1 < ansi.size() ? 2 : 1;
        if (i + step > MAX_PATH - 1) break;
        i += step;
        kept = i;
    }
    ansi.resize(kept);
    return ansi;
}

}  // namespace

std::wstring text_that_fits(const std::wstring& text, std::size_t units) {
    if (text.size() <= units) return text;
    std::size_t kept = units;
    // A high surrogate at the cut would leave half a character.
    if (kept > 0 && text[kept - 1] >= 0xD800 && text[kept - 1] <= 0xDBFF) --kept;
    return text.substr(0, kept);
}

void create_shortcut(const shortcut_texts& shortcut) {
    const std::wstring file_name = shortcut.link + L".lnk";
    const std::wstring description = text_that_fits(shortcut.description, MAX_PATH - 1);
    const std::wstring arguments = text_that_fits(shortcut.arguments, MAX_PATH - 1);
    if (is_nt_platform()) {
        interface_holder<IShellLinkW> link;
        if (FAILED(CoCreateInstance(shell_link_class, nullptr, link_object_context, shell_link_wide_interface, link.address())) ||
            link.get() == nullptr) {
            cannot_create();
        }
        set_link_fields(link.get(), shortcut.target, description, arguments, shortcut.icon_file);
        save_link(link.get(), file_name);
        return;
    }
    interface_holder<IShellLinkA> link;
    if (FAILED(CoCreateInstance(shell_link_class, nullptr, link_object_context, shell_link_ansi_interface, link.address())) ||
        link.get() == nullptr) {
        cannot_create();
    }
    set_link_fields(link.get(), ansi_name(shortcut.target.c_str()), ansi_text_that_fits(description),
                    ansi_text_that_fits(arguments), ansi_name(shortcut.icon_file.c_str()));
    // The file name goes through its exact ANSI form, as every other name on this platform.
    save_link(link.get(), ansi_to_wide(ansi_name(file_name.c_str()).c_str()));
}

}  // namespace zentrel
