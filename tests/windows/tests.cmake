# The Windows side's tests, included from tests/CMakeLists.txt (paths are
# relative to tests/). The simulated instrument's MIDI side and loader drive
# need nothing of Linux; its serial side needs pseudo-terminals.
add_library(quorvell_sim STATIC sim/simulated_midi.cpp sim/simulated_loader_drive.cpp)
target_include_directories(quorvell_sim PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/sim)
target_link_libraries(quorvell_sim PUBLIC kelto_core quorvell_firmware Threads::Threads)

# The library, its flash placement and the carried images.
quorvell_test(core_error_test SOURCES core/core_error_test.cpp LIBS kelto_core)
quorvell_test(midi_connection_test SOURCES core/midi_connection_test.cpp LIBS kelto_core quorvell_sim)
quorvell_test(rtmidi_ports_test SOURCES core/rtmidi_ports_test.cpp LIBS kelto_core)
quorvell_test(serial_connection_test SOURCES core/serial_connection_test.cpp LIBS kelto_core)
quorvell_test(voice_update_test SOURCES core/voice_update_test.cpp LIBS kelto_core)
quorvell_test(ui_update_test SOURCES core/ui_update_test.cpp LIBS kelto_core)
quorvell_test(usb_update_test SOURCES core/usb_update_test.cpp LIBS kelto_core quorvell_sim)
quorvell_test(flash_placement_test SOURCES util/build_test.cpp LIBS kelto_util kelto_core quorvell_firmware)
quorvell_test(firmware_images_test SOURCES firmware/images_test.cpp LIBS quorvell_firmware)
quorvell_test(simulated_loader_drive_test SOURCES sim/simulated_loader_drive_test.cpp LIBS quorvell_sim)

# The Windows facilities themselves, on Wine's own drives, folders and shell.
quorvell_test(windows_carried_images_test SOURCES windows/carried_images_test.cpp LIBS quorvell_firmware)
quorvell_test(windows_known_folders_test SOURCES windows/known_folders_test.cpp LIBS quorvell_app_base)
quorvell_test(windows_log_file_test SOURCES windows/log_file_test.cpp LIBS quorvell_app_base)
quorvell_test(windows_drive_drop_test SOURCES windows/drive_drop_test.cpp LIBS kelto_core quorvell_firmware)
quorvell_test(windows_launcher_test SOURCES windows/launcher_test.cpp LIBS quorvell_app_base)
# Stands in for a web browser: records the address the shell hands it.
add_executable(address_recorder windows/address_recorder.cpp)
target_link_options(address_recorder PRIVATE -municode)
target_compile_definitions(windows_launcher_test PRIVATE
  ADDRESS_RECORDER="$<TARGET_FILE_NAME:address_recorder>")
add_dependencies(windows_launcher_test address_recorder)
