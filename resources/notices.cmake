# The third-party notices text, in the OrvaneNoticesData binary-data set the notices overlay reads.
# tools/notices/make_notices.py writes it from the licence texts of the packages the build links.
set(ZQ_NOTICES_TEXT "${CMAKE_CURRENT_LIST_DIR}/notices/THIRD-PARTY-NOTICES.txt")
juce_add_binary_data(OrvaneNoticesData NAMESPACE OrvaneNoticesData HEADER_NAME OrvaneNoticesData.h
    SOURCES "${ZQ_NOTICES_TEXT}")
target_link_libraries(ZqT42 PRIVATE OrvaneNoticesData)
zq_track_binary_data_inputs(OrvaneNoticesData "${ZQ_NOTICES_TEXT}")
