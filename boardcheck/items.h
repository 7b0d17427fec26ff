/* Every test item's handler, by the name the test tables give it, the background checks and
 * the radio helpers the automatic suites start. */
#pragma once

/* Handlers return 1 pass, 2 fail, 4 next, 5 stop (0 when nothing is recorded). */
typedef int (*item_handler)(void);

int test_lcd_start(void);
int test_tp_start(void);
int test_multi_tp_start(void);
int test_vb_bl_start(void);
int test_led_start(void);
int test_key_start(void);
int test_fcamera_start(void);
int test_facamera_start(void);
int test_bcamera_start(void);
int test_acamera_start(void);
int test_main_loopback_start(void);
int test_assis_loopback_start(void);
int test_receiver_start(void);
int test_charge_start(void);
int test_mtv_start(void);
int test_sdcard_start(void);
int test_emmc_start(void);
int test_rtc_start(void);
int test_headset_start(void);
int test_fm_start(void);
int cali_gsensor_start(void);
int cali_asensor_start(void);
int cali_msensor_start(void);
int cali_auto_prosensor_start(void);
int cali_manual_prosensor_start(void);
int test_lsensor_start(void);
int test_gsensor_start(void);
int test_asensor_start(void);
int test_msensor_start(void);
int test_fingersor_start(void);
int test_psensor_start(void);
int test_bt_start(void);
int test_wifi_start(void);
int test_gps_start(void);
int test_tel_start(void);
int test_otg_start(void);
int test_soundtrigger_start(void);
int test_cali_info(void);
int test_version_show(void);

/* Background checks that close an automatic suite. */
int check_sdcard_pretest(void);
int check_wifi_pretest(void);
int check_bt_pretest(void);
int check_gps_pretest(void);

/* Radios the automatic suites prepare for the background checks. */
int gpsOpen(void);
void gpsClose(void);
int eng_wifi_scan_start(void);
int eng_bt_scan_start(void);
int wifiClose(void);
