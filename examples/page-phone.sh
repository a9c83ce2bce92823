#!/bin/sh
# A page command for beckonary (PAGE_COMMAND=/usr/local/bin/page-phone):
# posts the page to a push-notification service that the sysop's phone
# subscribes to, such as an ntfy topic. The door runs it without a shell,
# with the page in BECKONARY_CALLER, BECKONARY_NODE, BECKONARY_BOARD and
# BECKONARY_REASON, and does not wait for it.
#
# PAGE_PHONE_URL, from the door's environment, names the topic; or write it
# here. Choose a topic name nobody guesses: whoever knows it reads the pages.
url=${PAGE_PHONE_URL:-https://ntfy.sh/change-me-to-a-topic-of-your-own}

# -q first: no ~/.curlrc of the board's user changes the request. The texts
# go as data only (--data-raw), so a reason such as "@/etc/passwd" is sent
# as those characters and never names a file to read.
exec curl -q --silent --show-error --fail --max-time 20 --output /dev/null \
  --header "Title: Page on node ${BECKONARY_NODE:-?} of ${BECKONARY_BOARD:-the board}" \
  --header "Tags: telephone_receiver" \
  --data-raw "${BECKONARY_CALLER:-A caller}: ${BECKONARY_REASON}" \
  "$url"
