# Message rendering: markup, card pictures, the exporters and the painter.
find_package(Qt6 REQUIRED COMPONENTS WebEngineWidgets)
hc_add_test(test_exchange_messagehtml SOURCES tst_messagehtml.cpp LIBS hc_exchange_messages)
hc_add_test(test_exchange_messageexport SOURCES tst_messageexport.cpp MessageExportTestUtil.h
    LIBS hc_messages_workers hc_exchange_messages hc_test_gui hc_res_countries LABELS gui)
hc_add_test(test_exchange_messagepdf SOURCES tst_messagepdf.cpp MessageExportTestUtil.h
    LIBS hc_messages_workers hc_exchange_messages hc_test_gui hc_res_countries Qt6::WebEngineWidgets LABELS gui
    WEB_PAGES)
hc_add_test(test_exchange_vcardimage SOURCES tst_vcardimage.cpp LIBS hc_exchange_messages)
