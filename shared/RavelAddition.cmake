# Display identity reads the platform's display services.
target_link_libraries(dmr_shared PUBLIC dmr_platform_display)
