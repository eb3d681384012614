#pragma once
// The screen tour: inside a running program (app::run on Qt's offscreen
// platform), it reaches each screen the way a user does and writes its
// picture. The driver (main.cpp) runs the program once per kind of home
// and joins what each run wrote into screens.tsv and index.html.

#include <string>
#include <vector>

namespace localpbx {

// The environment the driver hands the program run.
inline constexpr const char* kTourOutVariable = "CALVORIA_TOUR_OUT";         // folder for PNGs
inline constexpr const char* kTourHomeVariable = "CALVORIA_TOUR_HOME";       // a tourHomes() name
inline constexpr const char* kTourSipVariable = "CALVORIA_TOUR_SIP";         // kamailio's UDP "host:port"
inline constexpr const char* kTourServerVariable = "CALVORIA_TOUR_SERVER";   // what a user types as server
inline constexpr const char* kTourChatCaVariable = "CALVORIA_TOUR_CHAT_CA";  // for the chat peer
inline constexpr const char* kTourChatPortVariable = "CALVORIA_TOUR_CHAT_PORT";  // prosody's port
// The desktop notification server's folder ("record", "commands").
inline constexpr const char* kTourNotificationsVariable = "CALVORIA_TOUR_NOTIFICATIONS";

// The state of a row whose picture does not show the widget it names; the
// tour fails when a row has it.
inline constexpr const char* kNotInPicture = "not in picture";

// The kinds of home the tour starts the program in, in order: "fresh" (the
// walkthrough) and "ann" (logged in as Ann).
std::vector<std::string> tourHomes();

// Installs the tour on the running application when kTourOutVariable is
// set; it quits the program once every step of its home is done and leaves
// "screens-<home>.tsv" in the out folder.
void startScreenTourIfAsked();

}  // namespace localpbx
