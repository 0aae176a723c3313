# The harnesses, shared by the clang build in this folder and the main build,
# which runs each over its corpus (corpus/<name>/) as a test.
set(RELAYBIRD_FUZZ_HARNESSES
  ini_document
  text_encoding
  failed_messages
  settings_block
  lang_phrases
  module_info
  mail_address
  mime_message
  failure_state)
