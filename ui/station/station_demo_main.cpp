// vantor-station-demo: the station window with simulated controllers plugged in on a schedule
// (by default 8: every third through the mode switch, one whose flash corrupts a sector, one
// pulled out mid-transfer). It talks to no real controller.
#include "ui/station/station_app.h"

int main(int argc, char** argv) {
  return vantor::ui::StationAppMain(argc, argv, true, VANTOR_APP_ID);
}
