/*
 * Gives code a compile-time handle for each named picture, so a mistyped constant fails to compile
 * where a mistyped string would only show up at run time. A handle carries just the name; pixels
 * are looked up when one of its methods is called. The array at the end repeats the handles so
 * that code can walk through them, for example to test that each one resolves. ApplicationImages
 * is the store behind the fallback, so the application has to register its pictures there before a
 * handle that depends on them is read.
 */
#pragma once
// Every image the framework and the application show through code, named
// once. A constant's name is the asset name in lower camel case ("vl_chat_44h"
// is vlChat44h). Reading `image()` asks the framework's pictures first, then
// the application's own images; no image is cached here.

#include <array>
#include <optional>
#include <string_view>

#include <QImage>

namespace framework {

// An aggregate with a single member, which is what allows the brace initialisation and constexpr
// constants below. Copying one copies a pointer and a length, never a picture, so passing it by
// value is cheap. Since reading the image does a fresh lookup, code that paints often should keep
// the returned QImage instead of asking again on every paint. Callers that must react to a missing
// picture can test the result with isNull().
struct ImageAsset {
    // Does not own its characters. The constants below point at string literals, which live as
    // long as the program; a handle made from a temporary std::string would be left dangling.
    std::string_view name;

    // The picture of this name: the framework's, else the application's.
    // A name neither knows is logged and gives a null image (never stops
    // the program).
    QImage image() const;
    // Only the framework's picture, or nothing.
    std::optional<QImage> frameworkImage() const;
};

namespace Asset {
// The constants are sorted by asset name in byte order, so digits come before letters:
// "vl_filter_44h" precedes "vl_filter_fill_25h". The array below follows the same order, which
// makes the two lists easy to compare side by side. Being inline, each constant is one object
// across all the source files that include this header.
inline constexpr ImageAsset tabbarCallHistory25h{"tabbar_call_history_25h"};
inline constexpr ImageAsset tabbarContacts25h{"tabbar_contacts_25h"};
inline constexpr ImageAsset tabbarDndOff25h{"tabbar_dnd_off_25h"};
inline constexpr ImageAsset tabbarDndOn25h{"tabbar_dnd_on_25h"};
inline constexpr ImageAsset tabbarKurzwahl25h{"tabbar_kurzwahl_25h"};
inline constexpr ImageAsset tabbarMore25h{"tabbar_more_25h"};
inline constexpr ImageAsset tabbarNumberfield25h{"tabbar_numberfield_25h"};
inline constexpr ImageAsset tabbarRedirection25h{"tabbar_redirection_25h"};
inline constexpr ImageAsset tabbarSettings25h{"tabbar_settings_25h"};
// The ending is part of the name, so the 32h and 44h entries are two separate assets, and each
// needs its own picture. Changing the ending in code selects another asset; it does not scale this
// one.
inline constexpr ImageAsset vlAcceptCall32h{"vl_accept_call_32h"};
inline constexpr ImageAsset vlAcceptCall44h{"vl_accept_call_44h"};
inline constexpr ImageAsset vlActionSettings44h{"vl_action_settings_44h"};
inline constexpr ImageAsset vlAdressbuch25h{"vl_adressbuch_25h"};
inline constexpr ImageAsset vlAdressbuch44h{"vl_adressbuch_44h"};
inline constexpr ImageAsset vlAppicon44h{"vl_appicon_44h"};
inline constexpr ImageAsset vlArrowDown22h{"vl_arrow_down_22h"};
inline constexpr ImageAsset vlArrowDown44h{"vl_arrow_down_44h"};
inline constexpr ImageAsset vlArrowLeft44h{"vl_arrow_left_44h"};
inline constexpr ImageAsset vlArrowRight44h{"vl_arrow_right_44h"};
inline constexpr ImageAsset vlArrowUp22h{"vl_arrow_up_22h"};
inline constexpr ImageAsset vlArrowUp44h{"vl_arrow_up_44h"};
inline constexpr ImageAsset vlBackspace44h{"vl_backspace_44h"};
inline constexpr ImageAsset vlBluetooth44h{"vl_bluetooth_44h"};
inline constexpr ImageAsset vlCallCenter44h{"vl_call_center_44h"};
inline constexpr ImageAsset vlCallHistory44h{"vl_call_history_44h"};
// Dropping the underscores runs two numbers together: "vl_call_incoming_0_30h" becomes 030h, that
// is 0 followed by 30h. The next three entries follow the same pattern with 1, 2 and 3, so 130h is
// 1 and 30h, not one hundred and thirty. The entry after them, 44h, has no such leading number.
inline constexpr ImageAsset vlCallIncoming030h{"vl_call_incoming_0_30h"};
inline constexpr ImageAsset vlCallIncoming130h{"vl_call_incoming_1_30h"};
inline constexpr ImageAsset vlCallIncoming230h{"vl_call_incoming_2_30h"};
inline constexpr ImageAsset vlCallIncoming330h{"vl_call_incoming_3_30h"};
inline constexpr ImageAsset vlCallIncoming44h{"vl_call_incoming_44h"};
inline constexpr ImageAsset vlCallOutgoing16h{"vl_call_outgoing_16h"};
inline constexpr ImageAsset vlCallOutgoing44h{"vl_call_outgoing_44h"};
inline constexpr ImageAsset vlCancel44h{"vl_cancel_44h"};
inline constexpr ImageAsset vlChat30h{"vl_chat_30h"};
inline constexpr ImageAsset vlChat44h{"vl_chat_44h"};
inline constexpr ImageAsset vlChatEmpfangen44h{"vl_chat_empfangen_44h"};
inline constexpr ImageAsset vlChatFehler44h{"vl_chat_fehler_44h"};
inline constexpr ImageAsset vlChatGelesen44h{"vl_chat_gelesen_44h"};
inline constexpr ImageAsset vlChatGesendet44h{"vl_chat_gesendet_44h"};
// The three chat status names carry no number at the end, so code that derives anything from the
// ending of a name has to allow for its absence.
inline constexpr ImageAsset vlChatstatusAvailable{"vl_chatstatus_available"};
inline constexpr ImageAsset vlChatstatusAway{"vl_chatstatus_away"};
inline constexpr ImageAsset vlChatstatusDnd{"vl_chatstatus_dnd"};
inline constexpr ImageAsset vlCheckmarkEmpty25h{"vl_checkmark_empty_25h"};
inline constexpr ImageAsset vlCheckmarkEmpty44h{"vl_checkmark_empty_44h"};
inline constexpr ImageAsset vlCheckmarkFull13h{"vl_checkmark_full_13h"};
inline constexpr ImageAsset vlCheckmarkFull25h{"vl_checkmark_full_25h"};
inline constexpr ImageAsset vlCheckmarkFull44h{"vl_checkmark_full_44h"};
inline constexpr ImageAsset vlChevronDown32h{"vl_chevron_down_32h"};
inline constexpr ImageAsset vlChevronDown44h{"vl_chevron_down_44h"};
inline constexpr ImageAsset vlChevronRight44h{"vl_chevron_right_44h"};
inline constexpr ImageAsset vlConference44h{"vl_conference_44h"};
inline constexpr ImageAsset vlConnectionError13h{"vl_connection_error_13h"};
inline constexpr ImageAsset vlConnectionError44h{"vl_connection_error_44h"};
inline constexpr ImageAsset vlContact44h{"vl_contact_44h"};
inline constexpr ImageAsset vlContact96h{"vl_contact_96h"};
inline constexpr ImageAsset vlCopy44h{"vl_copy_44h"};
inline constexpr ImageAsset vlCti44h{"vl_cti_44h"};
inline constexpr ImageAsset vlDeclineCall44h{"vl_decline_call_44h"};
inline constexpr ImageAsset vlDndOff44h{"vl_dnd_off_44h"};
inline constexpr ImageAsset vlDndOn44h{"vl_dnd_on_44h"};
inline constexpr ImageAsset vlDocument44h{"vl_document_44h"};
inline constexpr ImageAsset vlEdit44h{"vl_edit_44h"};
inline constexpr ImageAsset vlFastForward44h{"vl_fast_forward_44h"};
inline constexpr ImageAsset vlFavorite44h{"vl_favorite_44h"};
inline constexpr ImageAsset vlFilter25h{"vl_filter_25h"};
inline constexpr ImageAsset vlFilter44h{"vl_filter_44h"};
inline constexpr ImageAsset vlFilterFill25h{"vl_filter_fill_25h"};
// The asset name has an underscore before its last letter, "40_h", so camel case gives a capital H
// here, unlike the neighbouring 25h and 44h. The string has to keep that underscore, since it is
// what the lookup uses.
inline constexpr ImageAsset vlFilterFill40H{"vl_filter_fill_40_h"};
inline constexpr ImageAsset vlFilterFill44h{"vl_filter_fill_44h"};
inline constexpr ImageAsset vlForward44h{"vl_forward_44h"};
inline constexpr ImageAsset vlHangup44h{"vl_hangup_44h"};
inline constexpr ImageAsset vlHeadset44h{"vl_headset_44h"};
// The asset name itself contains capitals, so the constant cannot be turned back into it by rule:
// splitting at each capital would give "vl_hold_and_answer_44h", a different name. Use the name
// member when the string is needed. "vl_switchAndHold_44h" further down is the same case.
inline constexpr ImageAsset vlHoldAndAnswer44h{"vl_holdAndAnswer_44h"};
inline constexpr ImageAsset vlInfo44h{"vl_info_44h"};
inline constexpr ImageAsset vlKurzwahl44h{"vl_kurzwahl_44h"};
inline constexpr ImageAsset vlLegalNotice44h{"vl_legal_notice_44h"};
inline constexpr ImageAsset vlLink44h{"vl_link_44h"};
inline constexpr ImageAsset vlLocation44h{"vl_location_44h"};
inline constexpr ImageAsset vlLock44h{"vl_lock_44h"};
inline constexpr ImageAsset vlLockOpen44h{"vl_lock_open_44h"};
inline constexpr ImageAsset vlLogin44h{"vl_login_44h"};
inline constexpr ImageAsset vlLogout44h{"vl_logout_44h"};
inline constexpr ImageAsset vlMenu30h{"vl_menu_30h"};
inline constexpr ImageAsset vlMenu44h{"vl_menu_44h"};
inline constexpr ImageAsset vlMore44h{"vl_more_44h"};
inline constexpr ImageAsset vlMuteOff44h{"vl_mute_off_44h"};
inline constexpr ImageAsset vlMuteOn44h{"vl_mute_on_44h"};
inline constexpr ImageAsset vlNotification44h{"vl_notification_44h"};
inline constexpr ImageAsset vlNumberfield44h{"vl_numberfield_44h"};
inline constexpr ImageAsset vlPaste30h{"vl_paste_30h"};
inline constexpr ImageAsset vlPaste44h{"vl_paste_44h"};
inline constexpr ImageAsset vlPause44h{"vl_pause_44h"};
inline constexpr ImageAsset vlPhoto44h{"vl_photo_44h"};
inline constexpr ImageAsset vlPlay44h{"vl_play_44h"};
inline constexpr ImageAsset vlPlus32h{"vl_plus_32h"};
inline constexpr ImageAsset vlPlus44h{"vl_plus_44h"};
inline constexpr ImageAsset vlPlusCircle44h{"vl_plus_circle_44h"};
inline constexpr ImageAsset vlRecord44h{"vl_record_44h"};
inline constexpr ImageAsset vlRedirection44h{"vl_redirection_44h"};
inline constexpr ImageAsset vlRefresh44h{"vl_refresh_44h"};
inline constexpr ImageAsset vlRewind44h{"vl_rewind_44h"};
inline constexpr ImageAsset vlSearch30h{"vl_search_30h"};
inline constexpr ImageAsset vlSearch44h{"vl_search_44h"};
inline constexpr ImageAsset vlSearch96h{"vl_search_96h"};
inline constexpr ImageAsset vlSend32h{"vl_send_32h"};
inline constexpr ImageAsset vlSend44h{"vl_send_44h"};
inline constexpr ImageAsset vlSettings44h{"vl_settings_44h"};
inline constexpr ImageAsset vlSliderknob44h{"vl_sliderknob_44h"};
inline constexpr ImageAsset vlSocialGroup44h{"vl_social_group_44h"};
inline constexpr ImageAsset vlSpeaker44h{"vl_speaker_44h"};
inline constexpr ImageAsset vlSpeakerMute44h{"vl_speaker_mute_44h"};
inline constexpr ImageAsset vlSpeakerUp44h{"vl_speaker_up_44h"};
inline constexpr ImageAsset vlStatusNotOk44h{"vl_status_not_ok_44h"};
inline constexpr ImageAsset vlStop44h{"vl_stop_44h"};
inline constexpr ImageAsset vlSwitchAndHold44h{"vl_switchAndHold_44h"};
inline constexpr ImageAsset vlVoiceRecord32h{"vl_voice_record_32h"};
inline constexpr ImageAsset vlVoiceRecord44h{"vl_voice_record_44h"};
inline constexpr ImageAsset vlVoicemail44h{"vl_voicemail_44h"};
inline constexpr ImageAsset vlVolume44h{"vl_volume_44h"};
// A new constant also needs an entry in the array below and a larger array size. Too many entries
// for the size do not compile, but too few do: the unfilled places become handles with an empty
// name, which code walking the array would then try to look up.
inline constexpr ImageAsset vlWeiterleitung44h{"vl_weiterleitung_44h"};

// All 120, in table order.
inline constexpr std::array<ImageAsset, 120> all = {
    tabbarCallHistory25h,
    tabbarContacts25h,
    tabbarDndOff25h,
    tabbarDndOn25h,
    tabbarKurzwahl25h,
    tabbarMore25h,
    tabbarNumberfield25h,
    tabbarRedirection25h,
    tabbarSettings25h,
    vlAcceptCall32h,
    vlAcceptCall44h,
    vlActionSettings44h,
    vlAdressbuch25h,
    vlAdressbuch44h,
    vlAppicon44h,
    vlArrowDown22h,
    vlArrowDown44h,
    vlArrowLeft44h,
    vlArrowRight44h,
    vlArrowUp22h,
    vlArrowUp44h,
    vlBackspace44h,
    vlBluetooth44h,
    vlCallCenter44h,
    vlCallHistory44h,
    vlCallIncoming030h,
    vlCallIncoming130h,
    vlCallIncoming230h,
    vlCallIncoming330h,
    vlCallIncoming44h,
    vlCallOutgoing16h,
    vlCallOutgoing44h,
    vlCancel44h,
    vlChat30h,
    vlChat44h,
    vlChatEmpfangen44h,
    vlChatFehler44h,
    vlChatGelesen44h,
    vlChatGesendet44h,
    vlChatstatusAvailable,
    vlChatstatusAway,
    vlChatstatusDnd,
    vlCheckmarkEmpty25h,
    vlCheckmarkEmpty44h,
    vlCheckmarkFull13h,
    vlCheckmarkFull25h,
    vlCheckmarkFull44h,
    vlChevronDown32h,
    vlChevronDown44h,
    vlChevronRight44h,
    vlConference44h,
    vlConnectionError13h,
    vlConnectionError44h,
    vlContact44h,
    vlContact96h,
    vlCopy44h,
    vlCti44h,
    vlDeclineCall44h,
    vlDndOff44h,
    vlDndOn44h,
    vlDocument44h,
    vlEdit44h,
    vlFastForward44h,
    vlFavorite44h,
    vlFilter25h,
    vlFilter44h,
    vlFilterFill25h,
    vlFilterFill40H,
    vlFilterFill44h,
    vlForward44h,
    vlHangup44h,
    vlHeadset44h,
    vlHoldAndAnswer44h,
    vlInfo44h,
    vlKurzwahl44h,
    vlLegalNotice44h,
    vlLink44h,
    vlLocation44h,
    vlLock44h,
    vlLockOpen44h,
    vlLogin44h,
    vlLogout44h,
    vlMenu30h,
    vlMenu44h,
    vlMore44h,
    vlMuteOff44h,
    vlMuteOn44h,
    vlNotification44h,
    vlNumberfield44h,
    vlPaste30h,
    vlPaste44h,
    vlPause44h,
    vlPhoto44h,
    vlPlay44h,
    vlPlus32h,
    vlPlus44h,
    vlPlusCircle44h,
    vlRecord44h,
    vlRedirection44h,
    vlRefresh44h,
    vlRewind44h,
    vlSearch30h,
    vlSearch44h,
    vlSearch96h,
    vlSend32h,
    vlSend44h,
    vlSettings44h,
    vlSliderknob44h,
    vlSocialGroup44h,
    vlSpeaker44h,
    vlSpeakerMute44h,
    vlSpeakerUp44h,
    vlStatusNotOk44h,
    vlStop44h,
    vlSwitchAndHold44h,
    vlVoiceRecord32h,
    vlVoiceRecord44h,
    vlVoicemail44h,
    vlVolume44h,
    vlWeiterleitung44h,
};
}  // namespace Asset

// The application's own images (the second place `image()` looks). Main thread.
struct ApplicationImages {
    // Cannot be instantiated; the static functions work on one set of images shared by the whole
    // program.
    ApplicationImages() = delete;
    // The name has to be the asset name, not the constant's: a picture for vlChat44h is registered
    // as "vl_chat_44h". Because the framework's pictures are asked first, registering a name the
    // framework already has does not change what image() returns for it.
    static void registerImage(std::string_view name, QImage image);
    // QImage shares its pixel data by reference count, so images handed out earlier stay usable
    // after this call.
    static void removeAll();
    // An empty result says that the name is not registered, so the caller can decide what to do
    // about it, whereas ImageAsset::image() turns a failed search into a null image.
    static std::optional<QImage> image(std::string_view name);
};

}  // namespace framework
