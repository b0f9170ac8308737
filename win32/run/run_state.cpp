#include "win32/run/run_state.h"

namespace zentrel {

HINSTANCE instance;
char module_path[path_buffer_size];
sys_file own_file;
std::uint64_t file_size;
std::int64_t remaining_length;
wchar_t archive_title[title_buffer_units] = L"Zentrel";
parcel_header header;
std::uint8_t stored_digest[16];
bool quiet_mode;
wchar_t* password;
wchar_t* key_file_name;
char target_dir[path_buffer_size];
std::uint32_t directories_created;
std::uint32_t files_decrypted;
std::uint32_t bytes_written;
volatile LONG cancel_flag;
progress_dialog* progress;
bool uninstall_enabled;

}  // namespace zentrel
