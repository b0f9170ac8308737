// What the extraction rules leave to the program that runs them: where directory IDs lead,
// the questions to the person, and the objects only a Windows desktop can carry out
// (shortcuts, screen pictures, comments, the system's uninstall registration).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/objects/object_handler.h"

namespace zentrel {

enum class id_table {
    system,  // User, Current, DriveC, ProgramFiles, Windows, System, Temp, Documents, ...
    shell,   // Desktop, Favorites, Start, Programs, Startup and their Common forms
};

// The overwrite prompt's answers.
enum class overwrite_answer { replace, replace_all, skip, skip_all, cancel };

// A shortcut's fields after expansion: the link path (without ".lnk"; shell IDs expanded),
// the target and the icon file (system IDs expanded), arguments and description as stored.
struct shortcut_fields {
    std::u16string link;
    std::u16string target;
    std::u16string arguments;
    std::u16string description;
    std::u16string icon_file;
};

class extraction_host {
public:
    // Asked before each object: true stops the run (MSG_OPERATION_ABORTED) before anything of
    // the object is done.
    virtual bool cancel_requested() = 0;
    // An object that needs the target directory begins (needs_target_directory): the host
    // asks for the target when the parcel wants it asked and none has been given.
    virtual void prepare_target_directory() = 0;
    // Replaces a directory ID of the table at the start of the zero-terminated path in its
    // buffer of path_buffer_units code units by the directory it stands for (ending with a
    // backslash); nothing when no ID of the table starts the path. A result that would not
    // fit is refused with sys_error, the path unchanged.
    virtual void expand_ids(id_table table, char16_t* path) = 0;

    // The file whose data comes next (name and extension, no directory).
    virtual void show_file_name(const std::u16string& name) = 0;
    // Whether an existing file of TAG_FILE_ASK is to be replaced. Cancel also asks the run to
    // stop; it stops where the run polls for it.
    virtual overwrite_answer ask_overwrite(const std::u16string& name) = 0;

    // The Windows desktop's objects.
    virtual void create_shortcut(const shortcut_fields& shortcut) = 0;
    virtual void colour_background(std::uint32_t first, std::uint32_t second, std::uint32_t gradient) = 0;
    virtual void begin_picture(const picture_object& picture) = 0;
    virtual void write_picture_data(const std::uint8_t* data, std::size_t length) = 0;
    virtual void finish_picture() = 0;
    // A comment object's text for the person to accept; declining it stops the run.
    virtual void show_comment(const char16_t* text, std::size_t length) = 0;

    // The uninstaller has been written and its log did not exist before: the uninstaller
    // registers itself (it is run once with " /Register").
    virtual void run_uninstaller_registration(const std::u16string& uninstaller_path) = 0;
    // After the object stream: the installation goes into the system's list of installed
    // programs under the uninstall name.
    virtual void register_uninstall(const std::u16string& name, const std::u16string& uninstaller_path,
                                    const std::u16string& log_path) = 0;

protected:
    ~extraction_host() = default;
};

}  // namespace zentrel
