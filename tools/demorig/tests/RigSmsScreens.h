#pragma once
// The sample pack's SMS screens in the dashboard's frame (screens sit at
// (0, 112)): the conversation list's rows, the conversation screen's places,
// and the modem control requests the SMS tests read the modem's side with.
#include <wx/colour.h>
#include <wx/gdicmn.h>

namespace RigSmsScreens {

const wxColour kWhite(255, 255, 255);
const wxColour kPanel(243, 246, 249);
// The conversation list's rows.
const int kFirstRowTop = 164;
const int kRowHeight = 64;
const wxPoint kBack(20, 138);
const wxPoint kNew(274, 128);
const wxPoint kResponse(150, 480);  // the conversation's reply field
const wxPoint kSend(310, 470);      // the conversation's Send
// The conversation's bubbles, under the screen's title and above the reply.
const wxRect kBubbles(16, 164, 360, 280);
// The newest bubble's header, left of where a sent message's author "Me" ends:
// a message marked as not sent has ink there.
const wxRect kNewestAuthorFar(200, 168, 120, 14);
const char* const kGetSms = "{\"op\": \"get\", \"key\": \"sms\"}";
const char* const kSent = "{\"op\": \"sent\"}";

inline wxPoint RowPoint(int row, int x) { return wxPoint(x, kFirstRowTop + kRowHeight * row + kRowHeight / 2); }

}  // namespace RigSmsScreens
