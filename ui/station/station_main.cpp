// vantor-station: the station window for real controllers; every controller plugged in is
// upgraded on a slot of its own.
#include "platform/hid/system_backend.h"
#include "ui/station/station_app.h"

int main(int argc, char** argv) {
  return vantor::ui::StationAppMain(argc, argv, false, VANTOR_APP_ID, [](std::string* why) {
    return vantor::platform::hid::MakeSystemBackend(why);
  });
}
