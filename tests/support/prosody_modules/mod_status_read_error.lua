-- For tests: every read of the global status node from a client whose
-- resource does not start with "probe" is answered with a passing server
-- error (wait, internal-server-error); publishing and deleting go through,
-- and a "probe" client reads what is stored.
local st = require "util.stanza";

local status_node = "urn:duzi:global-status:0";
local xmlns_pubsub = "http://jabber.org/protocol/pubsub";

local function refuse_status_read(event)
	local stanza = event.stanza;
	if stanza.attr.type ~= "get" then return; end
	local pubsub = stanza:get_child("pubsub", xmlns_pubsub);
	local items = pubsub and pubsub:get_child("items");
	if not items or items.attr.node ~= status_node then return; end
	local resource = event.origin.resource or "";
	if resource:sub(1, 5) == "probe" then return; end
	module:log("info", "Refusing a status read from %s", tostring(stanza.attr.from));
	event.origin.send(st.error_reply(stanza, "wait", "internal-server-error"));
	return true;
end

module:hook("iq/bare/"..xmlns_pubsub..":pubsub", refuse_status_read, 100);
module:hook("iq/self/"..xmlns_pubsub..":pubsub", refuse_status_read, 100);
