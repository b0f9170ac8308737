#include "win32/platform/shell_link.h"

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlguid.h>
#include <shobjidl.h>

#include <string>

#include "core/base/errors.h"
#include "win32/platform/text_conversion.h"

namespace zentrel {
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

}  // namespace

void create_shortcut(const char* link_path, const char* target, const char* description, const char* arguments,
                     const char* icon_file) {
    interface_holder<IShellLinkA> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, link_object_context, IID_IShellLinkA, link.address())) ||
        link.get() == nullptr) {
        cannot_create();
    }
    // What the link object does with these is its own business; their results do not stop
    // the shortcut.
    link.get()->SetPath(target);
    link.get()->SetDescription(description);
    link.get()->SetArguments(arguments);
    link.get()->SetIconLocation(icon_file, 0);

    interface_holder<IPersistFile> file;
    if (FAILED(link.get()->QueryInterface(IID_IPersistFile, file.address())) || file.get() == nullptr) {
        cannot_create();
    }
    std::wstring file_name = ansi_to_wide((std::string(link_path) + ".lnk").c_str());
    if (FAILED(file.get()->Save(file_name.c_str(), TRUE))) cannot_create();
}

}  // namespace zentrel
