#include "core/config.h"

#include <cstring>

Settings settings;
Settings settings_tmp;
List<ConfigEntry> config_entries;
List<SettingEntry> config_settings;
const char* config_path = "config.ini";
void (*config_on_save)() = nullptr;

void config_defaults(Settings& s) {
    std::memset(&s, 0, sizeof s);
    std::strcpy(s.name, "DEV_CLIENT");
    s.ambient_occlusion = 0;
    s.render_distance = 128.0f;
    s.xres = 800;
    s.yres = 600;
    s.multisamples = 0;
    s.fullscreen = 0;
    s.greedy_meshing = 0;
    s.vsync = 0;
    s.mouse_sensitivity = 0.002f;
    s.show_news = 1;
    s.show_fps = 0;
    s.volume = 10;
    s.voxlap_models = 0;
    s.force_displaylist = 0;
    s.inverty = 0;
    s.smooth_fog = 0;
    s.camera_fov = 70.0f;
    s.hold_down_sights = 0;
    s.chat_shadow = 0;
    // A fresh install talks to nothing beyond this machine until its user says so.
    std::strcpy(s.server_list_url, "http://127.0.0.1:32886/serverlist.json");
    std::strcpy(s.version_url, "http://127.0.0.1:32886/pm/version/");
    std::strcpy(s.news_url, "http://127.0.0.1:32886/pm/news/");
    std::strcpy(s.download_url, "http://127.0.0.1:32886/download");
    std::strcpy(s.lan_address, "127.0.0.1");
}
